/*
 * Checks that NameFilters pairs each description with its patterns, turning semicolons into spaces
 * and *.* into a bare *.
 */
#include "vcl/Dialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(OpenDialog, FilterEntriesBecomeQtNameFilters) {
  EXPECT_EQ(NameFilters("Archivo de vídeo AVI|*.avi|Todos los archivos|*.*"),
            (QStringList{"Archivo de vídeo AVI (*.avi)", "Todos los archivos (*)"}));
  EXPECT_EQ(NameFilters("Imágenes|*.png;*.jpg"), QStringList{"Imágenes (*.png *.jpg)"});
}

}  // namespace
