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
// names (a test holds every entry to that: give computed columns an alias).
//
// The SQLite lines run on the embedded HIS (and through the SQLite ODBC driver with the HIS
// extension), which offers decode, nvl, to_char, substrb and userenv as Oracle does, and:
//  - sysdate() for SYSDATE, a Julian day number: sysdate()-3 is three days back, and an hour is
//    1/24.0 (SQLite's 1/24 is the integer 0; the test refuses division by an integer literal);
//  - "v$session" with "serial#" quoted (SQLite reads # as the start of a parameter);
//  - LIMIT for rownum; a DELETE bounded by rownum as
//    delete from T where rowid in (select rowid from T where ... limit 500);
//  - no schema before a table name (one HIS file holds every table). A line may hold a placeholder
//  "{NAME}" that the call site fills with an integer
// (a row bound, say); no text ever enters a statement that way.
// The placeholder "{ROOM_SLOTS}" is filled with the markers of that many room slots instead.
struct Statement {
  std::string_view name;
  std::vector<std::string_view> oracle;  // UTF-8 source text; converted to GBK when taken
  std::vector<std::string_view> sqlite;
};

// The room slots of the display's room statements: a room list is bound one parameter per
// room number, :ckbh01, :ckbh02, … (RoomSlotName). Those statements hold the placeholder
// "{ROOM_SLOTS}"; filled with n (at least 1) it becomes ":ckbh01,:ckbh02,…" up to slot n, so
// a statement has as many slots as its room list has rooms.
inline constexpr std::string_view kRoomSlots = "ROOM_SLOTS";

// The parameter name of room slot `slot` (1, 2, …): "ckbh01" … "ckbh99", "ckbh100" ….
std::string RoomSlotName(int slot);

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
std::span<const Statement> LoginStatements();     // CatalogueLogin.cpp
std::span<const Statement> DisplayStatements();   // CatalogueDisplay.cpp
std::span<const Statement> DatabaseStatements();  // CatalogueDatabase.cpp

}  // namespace triage::db
