#pragma once
// Tagged text: a flat run of <name>value</name> elements, read and written by
// plain substring search. No attributes, no escaping, no declaration.

#include <QString>
#include <QStringList>

QString addxmltag(const QString& text, const QString& name, const QString& value);
QString buildxmlstr(const QStringList& items, const QString& prefix);

// Value of the first element of that name anywhere in the text (nested or not).
QString getxmltag(const QString& text, const QString& name, bool rewrap = false);
// The n-th (1-based) top-level element's value, or the whole element with withtags.
QString getxmltag(const QString& text, int n, bool withtags = false);

QString getfirstxmltag(const QString& text, QString& name);
QString getnextxmltag(const QString& text, QString& name);

// Fills list (cleared first) with the top-level values; count <= 0 means all.
// The walk meets the elements a getfirstxmltag / getnextxmltag loop meets; where
// that loop would go back to a name met before, the walk moves on past the
// current element instead, so it always ends.
void expandxml(const QString& text, QStringList& list, int count = 0, bool withtags = false);

bool xmltagexists(const QString& text, const QString& name);
int xmltagcount(const QString& text);
bool isxmldata(const QString& text);

QString replacexmltag(const QString& text, const QString& name, const QString& value,
                      bool addifmissing = false);
QString deletexmltag(const QString& text, const QString& name);

QString extracthtmltag(const QString& text, const QString& name);
QString deletehtmltag(const QString& text, const QString& name);
