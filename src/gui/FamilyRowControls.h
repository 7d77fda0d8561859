// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class EncoderRowModel;
class OptionsRowForm;

// The controls each encoder family's row model offers, laid out on a form:
// one builder per family, chosen by the row model's class. A row model of a
// family without a builder here shows only the format chooser, which the
// options row adds for every family.
namespace FamilyRowControls {

void addControls(OptionsRowForm &form, EncoderRowModel &row);

} // namespace FamilyRowControls
