// Statements of the login in both dialects.
// Entries of the statement catalogue; see Catalogue.h.

#include "db/Catalogue.h"

namespace triage::db {

std::span<const Statement> LoginStatements() { return {}; }

}  // namespace triage::db
