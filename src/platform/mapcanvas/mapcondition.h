#pragma once
// Attribute conditions of layer queries, as the map code writes them:
//   maxscale=0 or maxscale<=2E-05
//   (ownerid=12 or ownerid=15) or (ownertype=3 and (ownerid=7))
// Comparisons =, <>, <, <=, >, >= between field names, numbers ("." as the
// separator, optional exponent, optional sign) and texts in single quotes
// ('' inside stands for one quote); AND, OR, NOT and parentheses, keywords and
// field names in any case. Two numbers (or a field whose value reads as a
// number against a number) compare as numbers, everything else as exact text;
// a missing (null) value matches no comparison.
// A malformed text is refused by parse() with econditionerror; it never
// becomes a condition that matches anything. Safe on any thread once parsed.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vo::mapcanvas {

// A number as the map texts write it: "." as the separator, optional sign and
// exponent ("2E-05"), nothing else around it; none otherwise.
std::optional<double> readmapnumber(const QString& text);

class econditionerror : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class tmapcondition
{
public:
    tmapcondition();
    ~tmapcondition();
    tmapcondition(const tmapcondition&);
    tmapcondition& operator=(const tmapcondition&);

    // An empty or blank text gives the condition that matches every record.
    static tmapcondition parse(const QString& text);

    bool isempty() const;
    QString text() const { return ftext; }
    // The distinct field names the condition reads (as first written); the
    // reader below is asked for them by their position in this list.
    const QStringList& fieldnames() const { return ffields; }

    // read(slot, value): the value of fieldnames()[slot] in the record; false
    // when the record has no such field, which raises econditionerror.
    using fieldreader = std::function<bool(int slot, QVariant& value)>;
    bool matches(const fieldreader& read) const;

    struct node;

private:
    QString ftext;
    QStringList ffields;
    std::shared_ptr<const node> froot;
};

} // namespace vo::mapcanvas
