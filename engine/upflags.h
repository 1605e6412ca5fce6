// The assignment mode of a respond: the assignment command answers many cases
// in one process, and each answer runs with this mode so that no log is
// appended and the mail addresses are looked up again for every case.
#pragma once

namespace kiv {

// The system's value of `doingassign` while the assignment command answers
// its cases; kept as the glossary names it.
inline constexpr int kDoingAssign = 127456;

// How a respond runs: on its own, or as one case of the assignment command
// (the problem and resolution logs are not appended then, stamps still are;
// the mail trigger looks the submitter's and staff member's addresses up
// for every case).
enum class AssignRun { none, assignment };

}  // namespace kiv
