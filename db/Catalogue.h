#pragma once
// The statement catalogue: every statement the program sends, by name, in the Oracle dialect (the
// system's own text, line for line) and the SQLite dialect of the embedded engine.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/Database.h"

namespace triage::db {

// One catalogue entry. Both dialects use the same ":name" parameters and the same result column
// names. A line may hold a placeholder "{NAME}" that the call site fills with an integer
// (a row bound, say); no text ever enters a statement that way.
struct Statement {
  std::string_view name;
  std::vector<std::string_view> oracle;  // UTF-8 source text; converted to GBK when taken
  std::vector<std::string_view> sqlite;
};

// An integer filled into the placeholder "{name}".
using Substitution = std::pair<std::string_view, int>;

// Every statement of the catalogue, in a fixed order (login, display, then the database layer's
// own), each name once.
std::span<const Statement> AllStatements();

// The GBK lines of statement `name` in `dialect`, placeholders filled from `substitutions`.
// Raises Error for an unknown name or a placeholder without a value.
std::vector<std::string> StatementLines(std::string_view name, Dialect dialect,
                                        std::span<const Substitution> substitutions = {});

// Clears `query` and sets its text to statement `name` in the dialect of the query's connection.
void PrepareStatement(Query& query, std::string_view name,
                      std::span<const Substitution> substitutions = {});

// The parameter names of `lines` in order of first appearance (":name" outside string
// literals, quoted names and comments).
std::vector<std::string> ParameterNames(const std::vector<std::string>& lines);

// The entries of each area, defined in its own file of this folder.
std::span<const Statement> LoginStatements();    // CatalogueLogin.cpp
std::span<const Statement> DisplayStatements();  // CatalogueDisplay.cpp
std::span<const Statement> DatabaseStatements(); // CatalogueDatabase.cpp

}  // namespace triage::db
