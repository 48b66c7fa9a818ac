/*
 * Exercises a list of 64-bit signed integers that can carry an object per item and can keep itself
 * sorted. Most tests fill a list through Add, then copy it into a vector to compare the whole
 * content at once. Further tests check the errors raised for bad indexes and refused changes, the
 * change notifications, the capacity steps and the binary stream layout. No list is shared between
 * tests.
 */
#include "foundation/UIntList.h"

#include <QBuffer>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Reads through Count and Get, so a wrong count or a misplaced item shows up as a differing
// vector.
std::vector<std::int64_t> values(const TIntList& list)
{
    std::vector<std::int64_t> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Get(i));
    return out;
}

// Goes through Add, so on a sorted list the items land by value and the duplicates policy applies
// to them.
void fill(TIntList& list, const std::vector<std::int64_t>& items)
{
    for (const auto v : items)
        list.Add(v);
}

// The low 32 bits of this value are all zero, so a list that cut its items to 32 bits would turn
// both it and its negative into 0.
constexpr std::int64_t k40 = std::int64_t(1) << 40;

} // namespace

TEST(UIntList, SortedAddFollowsTheDuplicatesPolicy)
{
    // No policy is set here, so these lines also fix that dropping duplicates is the default.
    TIntList ignore;
    ignore.SetSorted(true);
    EXPECT_EQ(ignore.Add(5), 0);
    EXPECT_EQ(ignore.Add(3), 0);
    // The repeated 5 is not stored; the result is the index of the 5 already there, which moved to
    // 1 when 3 went in front.
    EXPECT_EQ(ignore.Add(5), 1);
    EXPECT_EQ(values(ignore), (std::vector<std::int64_t>{3, 5}));

    QObject first, second, third;
    TIntList accept;
    accept.SetSorted(true);
    accept.setDuplicates(dupAccept);
    accept.AddObject(5, &first);
    accept.AddObject(3, &third);
    EXPECT_EQ(accept.AddObject(5, &second), 1) << "a new equal value goes in front of the run";
    EXPECT_EQ(values(accept), (std::vector<std::int64_t>{3, 5, 5}));
    EXPECT_EQ(accept.GetObject(1), &second);
    EXPECT_EQ(accept.GetObject(2), &first);

    TIntList error;
    error.SetSorted(true);
    error.setDuplicates(dupError);
    fill(error, {5, 3});
    try {
        error.Add(5);
        // Records a failure without throwing, so it cannot be mistaken for the expected exception
        // and the test runs on.
        ADD_FAILURE() << "no error raised";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "Cannot add integer because it already exists");
    }
    EXPECT_EQ(values(error), (std::vector<std::int64_t>{3, 5}));

    // With dupIgnore, AddObject replaces the object of the kept item.
    ignore.AddObject(5, &first);
    EXPECT_EQ(ignore.Count(), 2);
    EXPECT_EQ(ignore.GetObject(1), &first);
}

TEST(UIntList, SortingKeepsFullValuesAndRefusesPositionalChanges)
{
    TIntList list;
    fill(list, {k40, 7, -k40, 0, 7, -1});
    EXPECT_EQ(list.IndexOf(7), 1) << "unsorted: the first equal item";
    list.Exchange(0, 2);
    EXPECT_EQ(values(list), (std::vector<std::int64_t>{-k40, 7, k40, 0, 7, -1}));

    int changes = 0;
    list.setOnChange([&](TIntList*) { ++changes; });
    list.SetSorted(true);
    EXPECT_EQ(changes, 1) << "sorted once";
    EXPECT_EQ(values(list), (std::vector<std::int64_t>{-k40, -1, 0, 7, 7, k40}));
    list.SetSorted(true);
    EXPECT_EQ(changes, 1);

    // When the value is absent, Find still sets the index to the place where it would be inserted:
    // 3 belongs between 0 at index 2 and 7 at index 3.
    int index = -1;
    EXPECT_TRUE(list.Find(k40, index));
    EXPECT_EQ(index, 5);
    EXPECT_FALSE(list.Find(3, index));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(list.IndexOf(3), -1);

    // The unary plus turns each lambda into a plain function pointer; without it the two would
    // have different types and could not share one braced list.
    for (auto change : {+[](TIntList& l) { l.Put(0, 1); }, +[](TIntList& l) { l.Insert(0, 1); }}) {
        try {
            change(list);
            ADD_FAILURE() << "no error raised";
        } catch (const EListError& e) {
            EXPECT_STREQ(e.what(), "Cannont insert to sorted list");
        }
    }
    EXPECT_EQ(values(list), (std::vector<std::int64_t>{-k40, -1, 0, 7, 7, k40}));
}

TEST(UIntList, IndexErrorsLeaveTheListUnchanged)
{
    TIntList list;
    fill(list, {1, 2});
    // With two items the valid indexes are 0 and 1. Insert also takes 2, the append position, so
    // its failing case has to be 3.
    const std::vector<std::function<void()>> bad = {
        [&] { list.Get(2); },
        [&] { list.Get(-1); },
        [&] { list.GetObject(2); },
        [&] { list.Put(2, 9); },
        [&] { list.PutObject(-1, nullptr); },
        [&] { list.Delete(2); },
        [&] { list.Insert(3, 9); },
        [&] { list.Insert(-1, 9); },
        [&] { list.Exchange(0, 2); },
        [&] { list.Exchange(-1, 0); },
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        try {
            bad[i]();
            ADD_FAILURE() << "case " << i << " raised nothing";
        } catch (const EListError& e) {
            EXPECT_STREQ(e.what(), "List index Error") << "case " << i;
        }
    }
    EXPECT_EQ(values(list), (std::vector<std::int64_t>{1, 2}));
    list.Insert(2, 3); // at Count: appends
    list.Delete(0);
    EXPECT_EQ(values(list), (std::vector<std::int64_t>{2, 3}));
}

TEST(UIntList, NotificationsAndClear)
{
    TIntList list;
    std::vector<char> events;
    list.setOnChanging([&](TIntList* sender) {
        EXPECT_EQ(sender, &list);
        events.push_back('<');
    });
    list.setOnChange([&](TIntList*) { events.push_back('>'); });
    list.Clear();
    EXPECT_TRUE(events.empty()) << "Clear on an empty list notifies nothing";
    list.Add(4);
    list.Clear();
    // One changing/changed pair comes from Add and one from Clear, each in that order.
    EXPECT_EQ(events, (std::vector<char>{'<', '>', '<', '>'}));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST(UIntList, CapacityGrowsInSteps)
{
    TIntList list;
    std::vector<int> capacities;
    for (int i = 0; i < 90; ++i) {
        list.Add(i);
        // Notes the capacity only when it differs from the last one, so the vector holds the
        // growth steps and not one entry per Add.
        if (capacities.empty() || capacities.back() != list.Capacity())
            capacities.push_back(list.Capacity());
    }
    // Growth is by 4 up to 12, then by 16 up to 76; the last step adds 19, a quarter of 76.
    EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95}));
}

TEST(UIntList, StreamFormatGolden)
{
    TIntList list;
    fill(list, {7, -1, std::int64_t(1) << 33});
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    list.SaveToStream(buffer);
    // A 4-byte count comes first, then 8 bytes per value, low byte first: 4 + 3 * 8 = 28 bytes.
    // Bit 33 shows up as a 2 in the upper half of the last value.
    const QByteArray expected = QByteArray::fromHex("03000000"
                                                    "0700000000000000"
                                                    "ffffffffffffffff"
                                                    "0000000002000000");
    EXPECT_EQ(buffer.data().size(), 28);
    EXPECT_EQ(buffer.data().toHex(), expected.toHex());

    TIntList loaded;
    loaded.Add(99); // replaced by the load
    // Saving left the position at the end of the buffer, so the load would find nothing without
    // this.
    buffer.seek(0);
    loaded.LoadFromStream(buffer);
    EXPECT_EQ(values(loaded), (std::vector<std::int64_t>{7, -1, std::int64_t(1) << 33}));

    TIntList sorted;
    sorted.SetSorted(true);
    QBuffer again;
    // The data must be set before opening, as QBuffer ignores setData while it is open.
    again.setData(expected);
    again.open(QIODevice::ReadOnly);
    sorted.LoadFromStream(again);
    // The stream holds 7 before -1; a sorted list puts loaded values in order.
    EXPECT_EQ(values(sorted), (std::vector<std::int64_t>{-1, 7, std::int64_t(1) << 33}));
}

TEST(UIntList, FilesAndShortStreams)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ids.bin"));
    TIntList list;
    fill(list, {k40, -k40});
    list.SaveToFile(path);
    TIntList loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(values(loaded), (std::vector<std::int64_t>{k40, -k40}));
    EXPECT_EQ(QFile(path).size(), 20);

    EXPECT_THROW(loaded.LoadFromFile(dir.filePath(QStringLiteral("missing.bin"))), EListError);
    EXPECT_THROW(list.SaveToFile(dir.filePath(QStringLiteral("no/such/folder.bin"))), EListError);

    // The first input ends inside the 4-byte count. The second announces two values but stops two
    // bytes into the second one.
    for (const char* hex : {"0300", "02000000"
                                    "0100000000000000"
                                    "0200"}) {
        QBuffer shortstream;
        shortstream.setData(QByteArray::fromHex(hex));
        shortstream.open(QIODevice::ReadOnly);
        EXPECT_THROW(loaded.LoadFromStream(shortstream), EListError) << hex;
    }
}
