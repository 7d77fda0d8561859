// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/GenericTagReader.h"

#include "metadata/AudioMetadata.h"
#include "metadata/TagValueRules.h"

#include <taglib/tag.h>

namespace {

// Copies values from taglib's common tag interface into a record as directed by a caller's table
// of item and field pairs. Numeric items are read directly and texts go through one lookup, after
// which a caller's test, or plain non-emptiness, decides whether a text counts. Values are stored
// with fill precedence, so the order of calls for several tags matters.
TagLib::String genericText(const TagLib::Tag &tag, GenericItem item)
{
    switch (item) {
    case GenericItem::Title:
        return tag.title();
    case GenericItem::Artist:
        return tag.artist();
    case GenericItem::Album:
        return tag.album();
    case GenericItem::Comment:
        return tag.comment();
    case GenericItem::Genre:
        return tag.genre();
    // Year and track are numbers and are handled by the caller before it asks for a text.
    case GenericItem::Year:
    case GenericItem::Track:
        break;
    }
    return {};
}

} // namespace

void GenericTagReader::fill(const TagLib::Tag &tag, std::span<const GenericRow> rows, AudioMetadata &metadata,
                            TextCounts textCounts)
{
    for (const GenericRow &row : rows) {
        if (row.item == GenericItem::Year || row.item == GenericItem::Track) {
            unsigned int number = row.item == GenericItem::Year ? tag.year() : tag.track();
            // The interface has no separate sign for a missing number, so 0 is taken as absent.
            if (number != 0)
                RecordFieldAccess::setNumber(metadata, row.field, number, Precedence::Fill);
            continue;
        }
        TagLib::String text = genericText(tag, row.item);
        // A caller's test replaces the default entirely, so it can also accept an empty text.
        bool counts = textCounts ? textCounts(tag, row.item, text) : !text.isEmpty();
        if (counts)
            RecordFieldAccess::setText(metadata, row.field, TagValueRules::text(text), Precedence::Fill);
    }
}
