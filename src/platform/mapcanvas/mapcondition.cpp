/*
 * Parses a condition such as "A > 5 and not B = 'x'" into a tree and evaluates it against field
 * values that the caller supplies. tokenize cuts the text into tokens, parser builds the nodes by
 * recursive descent, and every field name becomes a slot number in the condition's own list.
 * matches then walks the tree and asks the reader callback for a slot's value when a comparison
 * needs it. Bad text, and a field the reader cannot supply, end in an econditionerror. A blank
 * text gives no tree and matches everything.
 */
#include "platform/mapcanvas/mapcondition.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace vo::mapcanvas {

// One side of a comparison. k tells which member counts: slot, an index into the condition's field
// list, for a field, num for a number, str for text.
struct operand
{
    enum kind { field, number, text } k = number;
    int slot = -1;
    double num = 0;
    QString str;
};

// orop and andop use a and b, notop uses a alone, and compare uses op, left and right. Children
// are const and shared, so a subtree is not changed once it hangs below a parent.
struct tmapcondition::node
{
    enum kind { orop, andop, notop, compare } k = compare;
    std::shared_ptr<const node> a, b;
    QString op; // "=", "<>", "<", "<=", ">", ">="
    operand left, right;
};

std::optional<double> readmapnumber(const QString& t)
{
    const QByteArray b = t.toLatin1();
    const char* s = b.constData();
    // from_chars accepts a leading minus but no plus, so the plus is stepped over here.
    const char* e = s + b.size();
    if (s != e && *s == '+')
        ++s;
    double v = 0;
    const auto r = std::from_chars(s, e, v);
    // The number must fill the whole text, so "12px" and "1,5" are refused, as is an empty text.
    // "1E999" fails as out of range, and the finite test catches "inf" and "nan", which from_chars
    // does accept.
    if (r.ec != std::errc() || r.ptr != e || s == e || !std::isfinite(v))
        return std::nullopt;
    return v;
}

namespace {

struct token
{
    enum kind { end, name, number, text, op, lparen, rparen } k = end;
    QString s;
    double num = 0;
    int pos = 0;
};

[[noreturn]] void fail(const QString& why, int pos)
{
    // pos counts from 0 and the message from 1. The reason is filled in last, so a percent sign it
    // quotes from the condition is not taken for a placeholder.
    throw econditionerror(QStringLiteral("Bad condition at %1: %2").arg(pos + 1).arg(why).toStdString());
}

std::vector<token> tokenize(const QString& text)
{
    std::vector<token> out;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        token t;
        t.pos = i;
        if (c == QLatin1Char('(')) {
            t.k = token::lparen;
            ++i;
        } else if (c == QLatin1Char(')')) {
            t.k = token::rparen;
            ++i;
        } else if (c == QLatin1Char('=')) {
            t.k = token::op;
            t.s = QStringLiteral("=");
            ++i;
        } else if (c == QLatin1Char('<') || c == QLatin1Char('>')) {
            t.k = token::op;
            t.s = c;
            ++i;
            // "<" may be followed by "=" or ">", but ">" only by "=". So "<>" is one operator,
            // while "><" becomes two and is rejected by the parser.
            if (i < n && (text[i] == QLatin1Char('=') || (c == QLatin1Char('<') && text[i] == QLatin1Char('>'))))
                t.s += text[i++];
        } else if (c == QLatin1Char('\'')) {
            t.k = token::text;
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == QLatin1Char('\'')) {
                    // A doubled quote stands for one quote inside the text: 'it''s' is read as
                    // it's. A single one ends the text.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('\'')) {
                        t.s += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                t.s += text[i++];
            }
            if (!closed)
                fail(QStringLiteral("text without its closing quote"), t.pos);
        } else if (c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+')) {
            int j = i + 1;
            while (j < n) {
                const QChar d = text[j];
                // A sign continues a number only right after the exponent letter: "1E-5" is one
                // token, but "5-3" splits into 5 and -3. There is no arithmetic, so the parser
                // then refuses the pair.
                const bool exponentsign = (d == QLatin1Char('-') || d == QLatin1Char('+')) &&
                                          (text[j - 1] == QLatin1Char('e') || text[j - 1] == QLatin1Char('E'));
                if (d.isDigit() || d == QLatin1Char('.') || d == QLatin1Char('e') || d == QLatin1Char('E') ||
                    exponentsign)
                    ++j;
                else
                    break;
            }
            const QString s = text.mid(i, j - i);
            // The scan above takes any run of digits, points and exponent letters; whether it is a
            // number is decided here, which is where "1.2.3" or a lone "-" fails.
            const auto v = readmapnumber(s);
            if (!v || !std::isfinite(*v))
                fail(QStringLiteral("not a number: ") + s, i);
            t.k = token::number;
            t.num = *v;
            t.s = s;
            i = j;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            int j = i + 1;
            while (j < n && (text[j].isLetterOrNumber() || text[j] == QLatin1Char('_')))
                ++j;
            // Keywords arrive as names as well; the parser tells them apart by position and with
            // iskeyword.
            t.k = token::name;
            t.s = text.mid(i, j - i);
            i = j;
        } else {
            fail(QStringLiteral("unexpected character ") + c, i);
        }
        out.push_back(t);
    }
    // The closing end token lets the parser look at the current token without a bounds check,
    // since it never steps past this one. Its position is the text's length, so "A=" reports the
    // missing value at 3.
    token e;
    e.pos = n;
    out.push_back(e);
    return out;
}

// Only name tokens qualify, so the quoted text 'and' remains a value.
bool iskeyword(const token& t, const char* word)
{
    return t.k == token::name && t.s.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

using nodeptr = std::shared_ptr<tmapcondition::node>;

// Precedence lies in the call order: parseor calls parseand, which calls parsenot, so "or" binds
// loosest and "not" tightest. Field names are added to the caller's list by reference, so that
// list must outlive the parser.
class parser
{
public:
    parser(std::vector<token> t, QStringList& fields) : toks(std::move(t)), ffields(fields) {}

    nodeptr parseall()
    {
        nodeptr n = parseor();
        // A complete condition may be followed by nothing else: "A=1 B=2" stops at B.
        if (toks[p].k != token::end)
            fail(QStringLiteral("unexpected ") + toks[p].s, toks[p].pos);
        return n;
    }

private:
    int depth = 0;

    nodeptr parseor() { return parsechain("or", tmapcondition::node::orop, &parser::parseand); }
    nodeptr parseand() { return parsechain("and", tmapcondition::node::andop, &parser::parsenot); }

    // operand (keyword operand)*, joined from the left.
    nodeptr parsechain(const char* keyword, tmapcondition::node::kind kind, nodeptr (parser::*operandof)())
    {
        nodeptr left = (this->*operandof)();
        // Each round makes the tree so far the left child: "x or y or z" becomes (x or y) or z,
        // which keeps evaluation running from left to right.
        while (iskeyword(toks[p], keyword)) {
            ++p;
            auto n = std::make_shared<tmapcondition::node>();
            n->k = kind;
            n->a = left;
            n->b = (this->*operandof)();
            left = n;
        }
        return left;
    }

    nodeptr parsenot()
    {
        // Each "not" and each parenthesis adds a level, and the limit bounds the recursion: 199
        // stacked "not" before a comparison pass, one more fails. The count drops again on return,
        // so conditions side by side do not add up.
        if (++depth > 200)
            fail(QStringLiteral("nested too deeply"), toks[p].pos);
        nodeptr result;
        if (iskeyword(toks[p], "not")) {
            ++p;
            auto n = std::make_shared<tmapcondition::node>();
            n->k = tmapcondition::node::notop;
            n->a = parsenot();
            result = n;
        } else if (toks[p].k == token::lparen) {
            ++p;
            // Parentheses start again at the loosest level, so a whole "or" chain may stand inside
            // them.
            result = parseor();
            if (toks[p].k != token::rparen)
                fail(QStringLiteral("missing )"), toks[p].pos);
            ++p;
        } else {
            result = parsecompare();
        }
        --depth;
        return result;
    }

    operand parseoperand()
    {
        const token& t = toks[p];
        operand o;
        switch (t.k) {
        case token::number:
            o.k = operand::number;
            o.num = t.num;
            break;
        case token::text:
            o.k = operand::text;
            o.str = t.s;
            break;
        case token::name:
            // The three keywords cannot serve as field names; meeting one here means an operand
            // was left out, as in "A = and B = 1".
            if (iskeyword(t, "and") || iskeyword(t, "or") || iskeyword(t, "not"))
                fail(QStringLiteral("a value is missing"), t.pos);
            o.k = operand::field;
            o.slot = slotof(t.s);
            break;
        default:
            fail(QStringLiteral("a value is missing"), t.pos);
        }
        ++p;
        return o;
    }

    // Takes exactly one operator between two operands, either of which may be a field. In "A < B <
    // C" the second "<" is left over and parseall rejects it.
    nodeptr parsecompare()
    {
        auto n = std::make_shared<tmapcondition::node>();
        n->k = tmapcondition::node::compare;
        n->left = parseoperand();
        if (toks[p].k != token::op)
            fail(QStringLiteral("a comparison is missing"), toks[p].pos);
        n->op = toks[p].s;
        ++p;
        n->right = parseoperand();
        return n;
    }

    // Names compare without regard to case and the first spelling is kept, so "Name" and "NAME"
    // share a slot. Slots are numbered from 0 in order of first appearance, and this is the number
    // the reader callback receives.
    int slotof(const QString& name)
    {
        for (int i = 0; i < ffields.size(); ++i)
            if (ffields[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        ffields << name;
        return int(ffields.size()) - 1;
    }

    std::vector<token> toks;
    std::size_t p = 0;
    QStringList& ffields;
};

struct value
{
    bool null = false;
    bool isnumber = false;
    double num = 0;
    QString str;
};

value resolve(const operand& o, const tmapcondition::fieldreader& read, const QStringList& fields)
{
    value v;
    switch (o.k) {
    case operand::number:
        v.isnumber = true;
        v.num = o.num;
        return v;
    case operand::text:
        v.str = o.str;
        return v;
    case operand::field:
        break;
    }
    QVariant q;
    // A reader that returns false means there is no such field, which is an error; a field that
    // exists but holds nothing is handled as null below.
    if (!read || !read(o.slot, q))
        throw econditionerror(("No field " + fields.value(o.slot)).toStdString());
    if (q.isNull() || !q.isValid()) {
        v.null = true;
        return v;
    }
    // These types compare as numbers, with true as 1. Values of other types become text, which
    // evaluate may still read as a number.
    const int t = q.typeId();
    if (t == QMetaType::Double || t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::UInt ||
        t == QMetaType::ULongLong || t == QMetaType::Float || t == QMetaType::Bool) {
        v.isnumber = true;
        v.num = q.toDouble();
    } else {
        v.str = q.toString();
    }
    return v;
}

// Built from == and < alone, so it serves both doubles and strings; the last line is ">=". Strings
// compare with regard to case, unlike field names.
template <typename T> bool applyop(const QString& op, const T& a, const T& b)
{
    if (op == QLatin1String("="))
        return a == b;
    if (op == QLatin1String("<>"))
        return !(a == b);
    if (op == QLatin1String("<"))
        return a < b;
    if (op == QLatin1String("<="))
        return a < b || a == b;
    if (op == QLatin1String(">"))
        return b < a;
    return b < a || a == b;
}

bool evaluate(const tmapcondition::node& n, const tmapcondition::fieldreader& read, const QStringList& fields)
{
    switch (n.k) {
    case tmapcondition::node::orop:
        // The right side is not evaluated when the left one decides, so its fields are not read
        // then and cannot raise an error.
        return evaluate(*n.a, read, fields) || evaluate(*n.b, read, fields);
    case tmapcondition::node::andop:
        return evaluate(*n.a, read, fields) && evaluate(*n.b, read, fields);
    case tmapcondition::node::notop:
        return !evaluate(*n.a, read, fields);
    case tmapcondition::node::compare:
        break;
    }
    value a = resolve(n.left, read, fields);
    value b = resolve(n.right, read, fields);
    // A null makes every comparison false, "<>" included. "not" simply inverts that, so "not A =
    // 1" holds for a null A.
    if (a.null || b.null)
        return false;
    // A text value against a number compares as a number when it reads as one.
    if (a.isnumber != b.isnumber) {
        // t is the text side. '05' = 5 holds because the text reads as 5, whereas 'abc' is
        // compared with the number written out as text. Two texts are never converted, so '10' <
        // '9' holds.
        value& t = a.isnumber ? b : a;
        const auto v = readmapnumber(t.str.trimmed());
        if (!v)
            return applyop(n.op, a.isnumber ? QString::number(a.num) : a.str,
                           b.isnumber ? QString::number(b.num) : b.str);
        t.isnumber = true;
        t.num = *v;
    }
    if (a.isnumber)
        return applyop(n.op, a.num, b.num);
    return applyop(n.op, a.str, b.str);
}

} // namespace

tmapcondition::tmapcondition() = default;
tmapcondition::~tmapcondition() = default;
tmapcondition::tmapcondition(const tmapcondition&) = default;
tmapcondition& tmapcondition::operator=(const tmapcondition&) = default;

tmapcondition tmapcondition::parse(const QString& text)
{
    tmapcondition c;
    c.ftext = text;
    // A blank text leaves the tree unset, which isempty reports and matches takes as no
    // restriction.
    if (text.trimmed().isEmpty())
        return c;
    parser ps(tokenize(text), c.ffields);
    c.froot = ps.parseall();
    return c;
}

bool tmapcondition::isempty() const
{
    return !froot;
}

bool tmapcondition::matches(const fieldreader& read) const
{
    if (!froot)
        return true;
    return evaluate(*froot, read, ffields);
}

} // namespace vo::mapcanvas
