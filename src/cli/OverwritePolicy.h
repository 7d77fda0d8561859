// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the command line does with an output file that exists from before the
// batch: ask on the terminal, leave it (the default without a terminal, so
// that running a command again changes nothing), replace it, or write a
// numbered name beside it.
enum class OverwritePolicy { Ask, Skip, Replace, Rename };
