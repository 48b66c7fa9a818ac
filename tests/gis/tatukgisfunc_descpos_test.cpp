/*
 * Checks how a position is put into words from search results, and how those results are stored as
 * text and read back. Several tests make a round trip: they fill levels, buildprevresulttext
 * writes them as a *PRE* text, and breakoutdescriptiveposition parses that text and words it.
 * Others pass a handwritten text, or call addtodescription for one phrase at a time. The helpers
 * give each level a fixed distance and centroid, so nothing depends on a real map search.
 */
#include "gis/tatukgisfunc_descpos.h"

#include <gtest/gtest.h>

namespace {

const afloatpoint kHere{28.0473, -26.2041};

// Builds a level that counts as a hit. The distance is stored as given and not worked out from the
// centroid, so the two need not agree.
ttatuksearchlevelobject found(const QString& name, double distance, afloatpoint centroid, std::uint32_t mindistance)
{
    ttatuksearchlevelobject level;
    level.status = ssfound;
    level.searchresult = name;
    level.searchdistance = distance;
    level.searchcentroid = centroid;
    level.mindistance = mindistance;
    return level;
}

const afloatpoint kNone{descnocentroid, descnocentroid};

QString sentence(const adescsearchlevels& levels, QStringList* errors = nullptr)
{
    adescerrorproc onerror;
    if (errors)
        onerror = [errors](const QString& e) { *errors << e; };
    // Writing and parsing run together here, so the wording sees only what the text keeps, such as
    // three decimals of a distance. The time 1234 does not show in the sentence.
    return breakoutdescriptiveposition(kHere, buildprevresulttext(levels, 1234), onerror, mfmetric, cfdegree);
}

} // namespace

TEST(DescriptivePositionRules, PreviousTextsGiveTheirSentences)
{
    const QString coordinates = QStringLiteral("Long: 28.04730, Lat: -26.20410");
    struct Case
    {
        QString previous;
        QString expected;
    };
    // Blank text and a *PRE* text with a time but no levels fall back to the coordinates, while
    // text without the mark comes back as it is. In the last case the levels stand in the order 2,
    // 4, 5, yet the road is worded before the country. Its 12,500 has a decimal comma and must
    // read as 12.5, below the catch distance of 30, to give "on".
    const Case cases[] = {
        {QString(), coordinates},
        {QStringLiteral("   "), coordinates},
        {QStringLiteral("Gone past the depot"), QStringLiteral("Gone past the depot")},
        {QStringLiteral("*PRE*<time>3905142016</time>"), coordinates},
        // Written out as a stored movement table would hold it: point of interest,
        // road on its catch distance, country whose starred word is dropped.
        {QStringLiteral("*PRE*<time>3905142016</time>"
                        "<2><I-1>1</I-1><I-2>Depot 4</I-2><I-3>0.000</I-3><I-4>5F3C8B</I-4><I-5>1D3415</I-5>"
                        "<I-6>0</I-6></2>"
                        "<4><I-1>1</I-1><I-2>Westland</I-2><I-3>0.000</I-3><I-4>ADF340</I-4><I-5>84C060</I-5>"
                        "<I-6>0</I-6></4>"
                        "<5><I-1>1</I-1><I-2>Main Road</I-2><I-3>12,500</I-3><I-4>5F3C8B</I-4><I-5>1D3415</I-5>"
                        "<I-6>30</I-6></5>"),
         QStringLiteral("At Depot 4, on Main Road, Westland")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(breakoutdescriptiveposition(kHere, c.previous, {}, mfmetric, cfdegree), c.expected) << c.previous.toStdString();
}

TEST(DescriptivePositionRules, PreviousResultTextIsWrittenAsStored)
{
    adescsearchlevels levels;
    levels[ddtpointofinterest] = found(QStringLiteral("Depot 4"), 12.5, kHere, 25);
    levels[ddtcountry].status = ssdone;         // a base layer: recorded as not found
    levels[ddtareaofinterest].status = ssdone;  // not a base layer: left out
    levels[ddttown] = found(QStringLiteral("Springfield"), 0, kNone, 0);
    buildupdescdefquerylist();
    // The time is above 2147483647, so it would turn negative in a signed 32 bit number. A found
    // level is written as 1 with all six fields, a done one as 2 with nothing after it.
    EXPECT_EQ(buildprevresulttext(levels, 3905142016u).toStdString(),
              QStringLiteral("*PRE*<time>3905142016</time>"
                             "<2><I-1>1</I-1><I-2>Depot 4</I-2><I-3>12.500</I-3><I-4>5F3C8B</I-4><I-5>1D3415</I-5>"
                             "<I-6>25</I-6></2>"
                             "<4><I-1>2</I-1></4>"
                             "<9><I-1>1</I-1><I-2>Springfield</I-2><I-3>0.000</I-3><I-4>ADF340</I-4>"
                             "<I-5>84C060</I-5><I-6>0</I-6></9>")
                  .toStdString());
}

TEST(DescriptivePositionRules, RoadIsOnUpToItsCatchDistanceAndNearBeyond)
{
    adescsearchlevels levels;
    levels[ddtroad] = found(QStringLiteral("Main Road"), 30.0, kHere, 30);
    EXPECT_EQ(sentence(levels), QStringLiteral("On Main Road"));
    // The text keeps three decimals, so a smaller excess such as 30.0004 would be stored as 30.000
    // and read back as on the road.
    levels[ddtroad].searchdistance = 30.001;
    EXPECT_EQ(sentence(levels), QStringLiteral("Near Main Road"));
    levels[ddtroad].mindistance = 0;  // no catch distance: always on
    EXPECT_EQ(sentence(levels), QStringLiteral("On Main Road"));
}

TEST(DescriptivePositionRules, RepeatedNamesAreWrittenOnce)
{
    adescsearchlevels levels;
    levels[ddtroad] = found(QStringLiteral("Main Road"), 5, kHere, 30);
    levels[ddtsuburb] = found(QStringLiteral("Riverton"), 100, kNone, 0);
    // Differs from the suburb only in case and still counts as the same name; the first spelling
    // stays in the sentence.
    levels[ddtbuiltarea] = found(QStringLiteral("RIVERTON"), 100, kNone, 0);
    levels[ddtprovince] = found(QStringLiteral("North Province"), 100, kNone, 0);
    EXPECT_EQ(sentence(levels), QStringLiteral("On Main Road, Riverton, North Province"));
}

TEST(DescriptivePositionRules, UnreadableLevelsAreReportedAndTheRestIsWorded)
{
    // There is no time element, and the levels are read all the same. Level 12 causes no error and
    // does not reach the sentence, x is no number, and level 8 fails at its distance.
    const QString previous = QStringLiteral(
        "*PRE*<12><I-1>1</I-1><I-2>Far Away</I-2><I-3>1</I-3><I-4>5F3C8B</I-4><I-5>1D3415</I-5><I-6>0</I-6></12>"
        "<x><I-1>1</I-1></x>"
        "<5><I-1>1</I-1><I-2>Main Road</I-2><I-3>2.0</I-3><I-4>5F3C8B</I-4><I-5>1D3415</I-5><I-6>30</I-6></5>"
        "<8><I-1>1</I-1><I-2>Riverton</I-2><I-3>abc</I-3><I-4>5F3C8B</I-4><I-5>1D3415</I-5><I-6>0</I-6></8>");
    QStringList errors;
    const QString text = breakoutdescriptiveposition(kHere, previous, [&](const QString& e) { errors << e; },
                                                     mfmetric, cfdegree);
    // The suburb's name was read before its distance failed: it is still worded.
    EXPECT_EQ(text, QStringLiteral("On Main Road, Riverton"));
    // The lines below index the list, so a wrong count has to end the test here.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith(
        QStringLiteral("tatukgisfunc breakoutdescriptiveposition Populate Prev Query Result Loop (x)[*PRE*")));
    EXPECT_TRUE(errors[1].startsWith(
        QStringLiteral("tatukgisfunc breakoutdescriptiveposition Populate Prev Query Result Loop (8)[")));
}

TEST(DescriptivePositionRules, PhrasesOfEachKind)
{
    // Carries lastname from call to call. The test clears it before a name comes up again, as a
    // repeated name would be left out.
    adescsentence s{kHere, mfmetric, QString()};
    // A town 5.2 km south west of the position: the position lies north east of it.
    const afloatpoint town{kHere.x - 0.033, kHere.y - 0.033};
    ttatuksearchlevelobject level = found(QStringLiteral("Springfield"), 5200, town, 0);
    // The 5 km comes from the 5200 metres passed in, worded in whole kilometres, and the direction
    // from the two points.
    EXPECT_EQ(addtodescription(level, ddttown, QString(), true, s), QStringLiteral("5 km North East of Springfield"));
    // Found as an area: no centroid, no distance or direction words.
    s.lastname.clear();
    level.searchcentroid = kNone;
    EXPECT_EQ(addtodescription(level, ddttown, QString(), true, s), QStringLiteral("Springfield"));

    ttatuksearchlevelobject suburb = found(QStringLiteral("Riverton"), 10, kNone, 0);
    s.lastname.clear();
    EXPECT_EQ(addtodescription(suburb, ddtsuburb, QString(), true, s), QStringLiteral("in Riverton"));
    s.lastname.clear();
    // With text already there the phrase is joined by a comma and loses its "in". The whole text
    // so far comes back, not just the new part.
    EXPECT_EQ(addtodescription(suburb, ddtsuburb, QStringLiteral("on Main Road"), false, s),
              QStringLiteral("on Main Road, Riverton"));
    s.lastname.clear();
    EXPECT_EQ(addtodescription(found(QStringLiteral("City Fuel Depot"), 3, kHere, 0), ddtpointofinterest, QString(),
                               true, s),
              QStringLiteral("at City Fuel Depot"));
}

TEST(DescriptivePositionRules, QueryListsAndShortForms)
{
    buildupdescdefquerylist();
    buildupdescdefquerylist();  // a second call changes nothing
    ASSERT_EQ(desdefquerylist().size(), 16);
    // Each element holds the number of a kind, such as 2 for a point of interest, 5 for a road and
    // 4 for the country; the number after Q or C is its place. The list at index 6 has the same
    // kinds without the leading 2 and 1, so the road comes first and is tagged Q instead of C.
    EXPECT_EQ(desdefquerylist().first(),
              QStringLiteral("<Q0>2</Q0><Q1>1</Q1><C2>5</C2><C3>8</C3><C4>3</C4><Q5>6</Q5><Q6>4</Q6>"));
    EXPECT_EQ(desdefquerylist().at(6), QStringLiteral("<Q0>5</Q0><C1>8</C1><C2>3</C2><Q3>6</Q3><Q4>4</Q4>"));
    EXPECT_EQ(desdefquerylist().last(), QStringLiteral("<Q0>4</Q0>"));
    EXPECT_EQ(descdefbaselayers().size(), 7u);
    EXPECT_FALSE(descdefbaselayers().count(ddtpointofinterest));

    // The leading word goes, and so does everything from the first comma on. "Nearby" stays
    // because only the whole word "Near" counts.
    const std::pair<QString, QString> shortforms[] = {
        {QStringLiteral("On Main Road, Riverton"), QStringLiteral("Main Road")},
        {QStringLiteral("Near Springfield"), QStringLiteral("Springfield")},
        {QStringLiteral("Nearby depot"), QStringLiteral("Nearby depot")},
        {QStringLiteral("at City Fuel Depot"), QStringLiteral("City Fuel Depot")},
        {QString(), QString()},
    };
    for (const auto& [text, expected] : shortforms)
        EXPECT_EQ(removedescriptivechitchat(text), expected) << text.toStdString();
}
