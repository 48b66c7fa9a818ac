#pragma once
// The structured debug log: messages, coloured messages, named values and error
// entries, for a live log viewer. Entries go as one JSON object a line to a named
// pipe in the runtime folder when a viewer has it open, and to stderr when asked.
// Logging never blocks and never fails its caller: without a reader, or with the
// pipe full, an entry is dropped. Secrets must never be handed to it.

#include <QString>

#include <functional>

namespace vo::debuglog {

enum class EntryKind { Message, ColoredMessage, Value, Error };

struct Entry {
    EntryKind kind = EntryKind::Message;
    QString title;
    QString details;          // value of a Value entry, extra text of an Error
    unsigned rgb = 0;         // colour of a ColoredMessage (0xRRGGBB)
};

// On at start of the program; the hidden debug menu toggles it.
void setEnabled(bool on);
bool isEnabled();
void setStderr(bool on);

// Path of the pipe a viewer reads: runtime folder + "/Vidadev Oruz debug log".
QString pipePath();

void message(const QString& title);
void coloredMessage(unsigned rgb, const QString& title);
void value(const QString& name, const QString& value);
void value(const QString& name, qint64 value);
void error(const QString& title, const QString& details = QString());

// An extra receiver of every entry (used where the entries must be looked at in
// process, as the tests do); an empty function removes it.
void setExtraSink(std::function<void(const Entry&)> sink);

} // namespace vo::debuglog
