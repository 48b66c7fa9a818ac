#pragma once
// Our report engine: a report template of our own XML (pages, bands, text
// objects whose "[name]" parts take the report variables, picture objects and
// a data band that repeats its columns over a table), read, written and
// rendered to PDF with QPainter.
//
// <report>
//   <variable name="reportname" value="'Asset Trips'"/>
//   <page name="page1" orientation="portrait" size="A4">
//     <band name="title" height="2.0">
//       <text name="t1" left="1" top="0.5" width="18" height="1" size="14" bold="1">[reportname]</text>
//       <picture name="MapPicture" left="1" top="0" width="18" height="12"/>
//     </band>
//     <data name="rows" height="0.6">
//       <column title="Start" width="3"/> ...
//     </data>
//   </page>
// </report>
// Lengths are centimetres.

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace vo::reportengine {

// Report units per centimetre.
inline constexpr double unitspercm = 1.0;

struct Object
{
    enum Kind { text, picture };
    Kind kind = text;
    QString name;
    double left = 0, top = 0, width = 0, height = 0;
    QString content;     // text with "[name]" parts
    double fontsize = 10;
    bool bold = false;
    QImage image;        // a picture object's picture (not stored)
};

struct Column
{
    QString title;
    double width = 2;
};

struct Band
{
    QString name;
    bool data = false;   // repeats over the table's rows
    double height = 1;
    QList<Object> objects;
    QList<Column> columns;
};

struct Page
{
    QString name;
    bool landscape = false;
    QString size = QStringLiteral("A4");
    QList<Band> bands;
};

struct Template
{
    QList<QPair<QString, QString>> variables; // name, engine expression
    QList<Page> pages;

    Page* page(const QString& name);
    Band* band(const QString& name);
    Object* object(const QString& name);
    // Adds the variable when missing and sets it.
    void setvariable(const QString& name, const QString& expression);
    bool hasvariable(const QString& name) const;
    QString variable(const QString& name) const;
};

// The template of the bytes; false with error when they are not one of ours.
bool parse(const QByteArray& xml, Template& out, QString& error);
QByteArray save(const Template& t);

// A string expression of the engine: the text between single quotes.
QString quoted(const QString& text);

struct Table
{
    QList<QStringList> rows;
};

struct DocumentInfo
{
    QString title, author, creator, subject;
    QDateTime created;
};

// The rendering as a PDF document; empty with error on failure.
QByteArray renderpdf(const Template& t, const Table* table, const DocumentInfo& info, QString& error);
// The XMP packet carrying the document's title, author, creator, subject and creation time.
QByteArray xmpmetadata(const DocumentInfo& info);
// The PDF with the document information (its Info dictionary and XMP packet)
// replaced by an update appended to it, its pages left byte for byte; false
// when the document cannot be updated so (no classic cross-reference table,
// encrypted, or not readable as a PDF), out then unchanged.
bool withdocumentinfo(const QByteArray& pdf, const DocumentInfo& info, QByteArray& out);

} // namespace vo::reportengine
