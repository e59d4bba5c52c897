/*
 * Holds the two fixed texts of the command line. usage is printed for "--help", for an empty or
 * unknown command, and with status 64 on a usage error. agentPrompt is printed by "qv prompt".
 * Both are raw string literals with the TXT delimiter, so their quotes and backslashes need no
 * escaping. The usage text lists every command that dispatch accepts and explains modes, launchers
 * and the one project folder a launcher may have.
 */
#include "core/cli/Headless.h"

namespace qv::Headless {

// Both texts are printed with one line break added; neither ends in one of its own.

const std::string_view usage = R"TXT(qv - run apps in a macOS seatbelt sandbox

usage:
  qv <launcher>                              run a launcher, see qv list
  qv run <mode> [folder...] [-- app args]    start a sandboxed session
  qv run <mode> --observe                    ... and report what was denied
  qv dry <mode> [folder...]                  show the resulting policy
  qv dry <mode> [folder...] --rules          ... as .qvignore lines
  qv dry <mode> [folder...] --sbpl           ... as the seatbelt profile
  qv dry <mode> [folder...] --classify       ... answer for paths on stdin
  qv launch <launcher>                       the long form of qv <launcher>
  qv create-launcher <mode> [folder]         create a launcher
  qv list                                    list the launchers
  qv doctor [<launcher>]                     why a launcher does not start
  qv prompt                                  what to tell a coding agent
  qv --version

A mode is an app QV knows ("code", "cursor"), a command line tool in your
PATH ("claude", "codex"), "term" for a login shell, or "exec" to run any
command. A launcher is named by its alias, the first column of qv list.

Project folders are optional. Each one is opened for reading and writing,
the session starts in the first, and nested .qvignore files are read from
them. Without one the app reaches its own data and the toolchains it needs
to start, and nothing else in your home folder.

A launcher has at most one project folder - it is what the session starts
in. Give it access to anything else with an "RW:" line in its rules.

Launchers can also be created and edited in QV.app.)TXT";

// Written in Markdown for a coding agent running inside a session. It explains how the agent can
// detect the sandbox through KESTREL_SANDBOX, the same variable the doctor's runsInsideSession
// checks, and what the four optional KESTREL variables hold. It covers how the three kinds of
// .qvignore file combine, with their syntax, the RW: and RO: lines and last-match-wins resolution.
// It also says how to behave on denied access. An agent acts on these statements as given, so each
// one should match how sessions and rules actually behave.
const std::string_view agentPrompt = R"TXT(## Sandbox

You are running inside a macOS seatbelt sandbox managed by QV. This is normal, it is not
a defect, and it is not something to ask about.

**How to tell:** the environment variable `KESTREL_SANDBOX` is `1`. It is set on every
session and inherited by everything the session starts. If it is missing, you are running
unconfined - say so instead of quietly making use of it.

Four more variables describe the confinement, each one optional:

| Variable | What it holds |
| --- | --- |
| `KESTREL_LAUNCHER` | the name of the launcher this session belongs to |
| `KESTREL_ROOTS` | the project folders you may write to, colon-separated like `PATH` |
| `KESTREL_RULES` | path to a file holding the full policy, as `.qvignore` lines |
| `KESTREL_DENIED_LOG` | path to the log of denied accesses, while one is being kept |

Read `KESTREL_ROOTS` first - it answers "where may I write" without opening anything. Read
the file behind `KESTREL_RULES` when you need to know why some specific path is closed.

**What sets the rules:** `~/.qvignore` applies everywhere, a launcher's own file adds to it,
and a `.qvignore` in a project folder applies below itself. The syntax is gitignore's (`/foo`
anchored, `foo` recursive, `foo/` a directory, `#` a comment) plus three additions:
`RW: <path>` opens a path for writing, `RO: <path>` for reading, and `!<pattern>` takes a
single entry back out of a denied folder. The first two files resolve their paths against
`$HOME` - `RW: work/foo` is `~/work/foo`, and `/foo` is anchored at the home folder, not at
the root of the disk; only a project's own file resolves against its own directory. A file
whose only line is `/` closes its own directory completely. Rules are resolved last match
wins, so a deny or an `RO:` in `~/.qvignore` beats anything else.

`qv dry <mode> [folder] --rules` prints the policy for a launch that has not happened yet,
and `--classify` answers for paths on stdin: `rw`, `ro` or `--`, one line each.

**How to behave:**

- "Operation not permitted" and `EPERM` on a path are policy decisions, not bugs. Do not
  debug the code over one. Name the path.
- Never work around the sandbox. No `sudo`, no symlinks or `/tmp` detours around a closed
  folder, no loosening a `.qvignore` on your own initiative, no disabling of checks. When
  access is missing, say exactly which line in which file would grant it - for example
  `RW: ~/work/foo` in `~/.qvignore` - and carry on with as much of the task as works
  without it.
- Draw no conclusions about the file system from an access error. Listing a directory is
  often denied while reading a known file inside it is allowed, so a directory you cannot
  list is not empty. Verify any measurement of what exists against a fixture you created
  yourself in `/tmp`.)TXT";

}  // namespace qv::Headless
