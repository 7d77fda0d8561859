// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/InteractionTexts.h"

#include "platform/Format.h"
#include "platform/Localization.h"

namespace InteractionTexts {

namespace {

// Builds the wording of the welcome, the batch refusals, the overwrite question and the batch
// report. Each function passes its English text as the key through one lookup helper and returns
// plain strings, so nothing here displays a dialog or keeps state.
QString ui(const char *text)
{
    return localizedString(text, "UI");
}

} // namespace

Text welcome()
{
    return {ui("Welcome to Zelvanto!"),
            ui("Zelvanto makes converting between audio formats quick and easy!  Simply select your desired formats, "
               "add your files, and click Encode!  Zelvanto puts your encoded files in your Music folder, or you can "
               "select your own output location in the preferences.  See the help file for a detailed explanation of "
               "using Zelvanto.")};
}

// Has no default case; a value outside the three listed ones ends at the last return with both
// strings empty.
Text refusal(BatchRefusal reason)
{
    switch (reason) {
    case BatchRefusal::NoFormatsEnabled:
        return {ui("No Output Formats Enabled."), ui("Please enable at least one output format.")};
    case BatchRefusal::OutputFolderMissing:
        return {ui("Output Folder Not Found"),
                ui("The destination folder does not exist.  Please specify a new one in preferences.")};
    case BatchRefusal::OutputFolderNotWritable:
        return {ui("Permissions Error."),
                ui("You do not have write permissions to the output folder.  Please specify a new one in "
                   "preferences.")};
    }
    return {};
}

Text overwriteQuestion(const QString &fileName)
{
    // The file name goes in after the lookup, so the key stays one constant text for all files.
    return {formatString(ui("The file \"%@\" already exists."), {fileName}),
            ui("Do you want to overwrite the existing file?")};
}

// With 2 failed files of 10, the English text reads "Failed To Encode 2 of 10 Files."
QString report(const BatchReport &report)
{
    return formatString(ui("Failed To Encode %ld of %ld Files."), {report.failedFiles, report.files});
}

} // namespace InteractionTexts
