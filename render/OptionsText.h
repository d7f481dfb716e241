#pragma once
// What a user reads of fondilux-render's command line besides each option's own text, in Spanish:
// the help around the option rows CLI11 lays out, and CLI11's own errors reworded.

#include <string>

#include <CLI/CLI.hpp>

// A value as messages quote it: «value».
std::string InGuillemets(const std::string& value);
// "-o/--output", as the user may have typed it.
std::string Shown(const CLI::Option& option);

// Gives app the Spanish help: usage, description, groups, defaults, examples and exit statuses.
void UseSpanishHelp(CLI::App& app);

// A parse error of CLI11's, in Spanish, naming the option it was about.
std::string InSpanish(const CLI::App& app, const CLI::ParseError& error);
// The unknown option refused, with the option it most likely misspells, as git suggests one.
std::string UnknownOption(const CLI::App& app, const std::string& given);
