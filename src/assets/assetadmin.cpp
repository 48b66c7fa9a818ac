/*
 * Turns vehicle field definitions into the rows of the add and edit dialogs, and builds the texts
 * that asset requests carry. Definition texts are split into records, sorted by caption and then
 * given an editor row whose kind follows the type letter. Identification texts and request
 * messages share one packing step. No state is kept between calls, and sending is left to the
 * callers.
 */
#include "assets/assetadmin.h"

#include "comms/zqsecurity.h"
#include "foundation/addeditfrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <algorithm>

namespace {

// Splits the "vehicle" element into its comma lists. "Fleet No,fleetno,char,12,0" gives caption
// "Fleet No", field "fleetno", type C, width 12 and no decimals. A width or decimals text that is
// not a number becomes 0.
QList<aassetfielddef> vehiclefieldsof(const QString& text)
{
    QList<aassetfielddef> out;
    QStringList elements;
    expandxml(getxmltag(text, QStringLiteral("vehicle")), elements, 0, false);
    for (const QString& e : elements) {
        aassetfielddef f;
        f.caption = tokenvalue(e, QStringLiteral(","), 1);
        f.fieldname = tokenvalue(e, QStringLiteral(","), 2).trimmed();
        const QString type = tokenvalue(e, QStringLiteral(","), 3).trimmed().toUpper();
        // Only the first letter counts. A missing type leaves a null character, which matches no
        // case in addassetfieldrows, so that field gets no row.
        f.type = type.isEmpty() ? QChar() : type.at(0);
        f.width = tokenvalue(e, QStringLiteral(","), 4).trimmed().toInt();
        f.decimals = tokenvalue(e, QStringLiteral(","), 5).trimmed().toInt();
        // A definition without a field name is dropped, because the name ties the row to its
        // column.
        if (!f.fieldname.isEmpty())
            out << f;
    }
    return out;
}

// Pads to eight upper-case digits: 255 becomes "000000FF".
QString hex8(std::uint32_t value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

QString packed(const QString& text)
{
    return QLatin1String(kZqPackedMarker) + packagemsg(text, true);
}

// The C locale keeps day and month names in English whatever the system language, as in "Sat 01
// Jan 2000".
QString showndate(const QDate& day)
{
    return QLocale::c().toString(day, QStringLiteral("ddd dd MMM yyyy"));
}

QString packedday(const QDate& day)
{
    return QString::number(date2int(EncodeDateTime(day, QTime(0, 0))));
}

} // namespace

QList<aassetfielddef> assetvehiclefields(const QString& fieldsprofile, const QString& fixedinfo)
{
    // The two texts are tested separately, so one can fall back to its built-in fields while the
    // other keeps its own.
    auto orbuiltin = [](const QString& text, const char* builtin) {
        return getxmltag(text, QStringLiteral("vehicle")).trimmed().isEmpty() ? QString::fromLatin1(builtin) : text;
    };
    QList<aassetfielddef> fields = vehiclefieldsof(orbuiltin(fixedinfo, fixedassetinfofields));
    fields += vehiclefieldsof(orbuiltin(fieldsprofile, defaultassetinfofields));
    // A stable sort keeps fixed fields ahead of profile fields when their captions differ only in
    // case.
    std::stable_sort(fields.begin(), fields.end(), [](const aassetfielddef& a, const aassetfielddef& b) {
        return QString::compare(a.caption, b.caption, Qt::CaseInsensitive) < 0;
    });
    return fields;
}

// The type is written in decimal but the id in hex: type 2 and id 255 give "2", "000000FF", "1".
QString assetaddidentification(std::uint8_t requestortype, std::uint32_t requestorid)
{
    return packed(buildxmlstr({QString::number(requestortype), hex8(requestorid), QStringLiteral("1")},
                              QStringLiteral("IDS")));
}

// The asset id comes first, so the other three values sit one position later than in the add text.
QString asseteditidentification(std::uint32_t assetid, std::uint8_t requestortype, std::uint32_t requestorid)
{
    return packed(buildxmlstr({hex8(assetid), QString::number(requestortype), hex8(requestorid), QStringLiteral("1")},
                              QStringLiteral("IDS")));
}

// Ids are decimal here, unlike in the identification texts. An empty list gives an empty text.
QString assetdeletelist(const QList<aassetlistrow>& rows)
{
    QString text;
    for (int i = 0; i < rows.size(); ++i)
        text = addxmltag(text, QStringLiteral("D%1").arg(i),
                         buildxmlstr({QString::number(rows[i].assetid), RTrim(rows[i].description)}, QStringLiteral("DD")));
    return text;
}

QString assetidlist(const QList<aassetlistrow>& rows)
{
    QString text;
    for (int i = 0; i < rows.size(); ++i)
        text = addxmltag(text, QStringLiteral("D%1").arg(i), QString::number(rows[i].assetid));
    return text;
}

// Only the payload is packed; the message id and "DATAID" stay outside it.
QString assetadminmessage(std::uint32_t msgid, const QString& dataid, const QString& element, const QString& payload)
{
    QString message = packmsgid(msgid);
    message = addxmltag(message, QStringLiteral("DATAID"), dataid);
    return addxmltag(message, element, packed(payload));
}

void addassetfieldrows(Taddeditform* form, const QList<aassetfielddef>& fields, const QString& description,
                       const std::function<QString(const QString& field)>& values)
{
    // A set callback is the sole sign of an edit. It is called while the rows are built, before
    // the dialog runs.
    const bool edit = bool(values);
    form->addeditobject_EXF(QStringLiteral("Description"), QString(), description, edit ? description : QString(),
                            QString(), QString(), QStringLiteral("description"), QString(), false, false, 30,
                            buildspinrecord(), etsimple, {}, {}, keyroutine(akpcapitals), QString());
    for (const aassetfielddef& f : fields) {
        const QString current = edit ? values(f.fieldname) : QString();
        const auto width = std::int16_t(f.width);
        switch (f.type.unicode()) {
        case 'C':
            form->addeditobject_EXF(f.caption, QString(), current, current, QString(), QString(), f.fieldname, QString(),
                                    false, false, width, buildspinrecord(), etsimple, {}, {}, 0, QString());
            break;
        case 'N': {
            const QString v = edit ? current : QStringLiteral("0");
            form->addeditobject_EXF(f.caption, QString(), v, edit ? v : QString(), QString(), QString(), f.fieldname,
                                    QString(), false, false, width, buildspinrecord(0, 1, 0, 0, false), etspinedit, {},
                                    {}, 0, QString());
            break;
        }
        case 'F': {
            const QString v = edit ? current : QStringLiteral("0.0");
            // Negative decimals are raised to 0 before the narrowing to an unsigned byte, where -1
            // would turn into 255.
            form->addeditobject_EXF(f.caption, QString(), v, edit ? v : QString(), QString(), QString(), f.fieldname,
                                    QString(), false, false, width,
                                    buildspinrecord(std::uint8_t(std::max(0, f.decimals)), 1, 0, 0, true), etsimple,
                                    {}, {}, 0, QString());
            break;
        }
        case 'L': {
            const QString v = edit ? current : QStringLiteral("True");
            form->addeditobject_EXF(f.caption, QString(), v, edit ? v : QString(), QString(), QString(), f.fieldname,
                                    QString(), false, true, width, buildspinrecord(), etboolean, {}, {}, 0, QString());
            break;
        }
        case 'D': {
            // A packed date shows as its day; the day at 00:00 is what is sent.
            QDate day = QDate::currentDate();
            if (edit) {
                bool ok = false;
                const std::uint32_t value = current.toUInt(&ok);
                // Zero or unreadable text counts as no date and leaves the row blank, rather than
                // offering today as an add does.
                day = ok && value != 0 ? DateOf(int2date(value)) : QDate();
            }
            const QString shown = day.isValid() ? showndate(day) : QString();
            // Value and old value both use midnight, so a stored time of 14:30 does not by itself
            // make them differ.
            const QString hidden = day.isValid() ? packedday(day) : QString();
            form->addeditobject_EXF(f.caption, QString(), shown, edit ? shown : QString(), hidden,
                                    edit ? hidden : QString(), f.fieldname, QString(), true, false, width,
                                    buildspinrecord(), etdate, {}, {}, 0, QString());
            break;
        }
        default:
            break;
        }
    }
}
