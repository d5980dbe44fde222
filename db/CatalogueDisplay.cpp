// Statements of the display in both dialects.
// Entries of the statement catalogue; see Catalogue.h.

#include "db/Catalogue.h"

namespace triage::db {

std::span<const Statement> DisplayStatements() { return {}; }

}  // namespace triage::db
