#pragma once

namespace quorvan::shell::gtk_backend {

// Whether handing the local file at `uri` to its default handler could run
// it rather than show it: a file with an executable bit, a program, script,
// launcher, package or Java or Windows program (which Wine or Java would
// start) by its name or by its first bytes, or a type nobody can tell. Only
// plain text, CSV and types that cannot be run pass; a file that cannot be
// read does not.
bool may_run(const char* uri);

} // namespace quorvan::shell::gtk_backend
