// Loading an integer list from a stream (a signed 32-bit count, then that many
// signed 64-bit values). The first input byte picks the list's set-up (sorted
// or not, duplicates policy), the rest is the stream.
// Checks:
// - loading is without fault other than EListError (a short stream or a
//   refused duplicate), and never holds more values than the stream carries;
// - a list loaded in full holds the stream's values in order (unsorted, or
//   sorted with duplicates accepted: the sorted values); sorted, it is in order
//   and Find finds every value;
// - saved again and loaded by a plain list, it gives the same values.
#include "fuzzcheck.h"

#include "foundation/UIntList.h"

#include <QBuffer>
#include <QtEndian>

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    QByteArray stream = fuzz::bytes(data + 1, size - 1);
    const bool sorted = data[0] & 1;
    const auto dup = static_cast<TDuplicates>((data[0] >> 1) % 3);

    TIntList list;
    list.SetSorted(sorted);
    list.setDuplicates(dup);
    QBuffer buffer(&stream);
    buffer.open(QIODevice::ReadOnly);
    bool complete = true;
    try {
        list.LoadFromStream(buffer);
    } catch (const EListError&) {
        complete = false;
    }
    const qint64 carried = stream.size() >= 4 ? (stream.size() - 4) / 8 : 0;
    FUZZ_CHECK(list.Count() <= carried, "no more values than the stream carries");

    std::vector<std::int64_t> values;
    const qint32 count = stream.size() >= 4 ? qFromLittleEndian<qint32>(stream.constData()) : 0;
    for (qint32 i = 0; i < count && 4 + 8 * qint64(i) + 8 <= stream.size(); ++i)
        values.push_back(qFromLittleEndian<qint64>(stream.constData() + 4 + 8 * i));
    if (complete) {
        std::vector<std::int64_t> want = values;
        if (sorted && dup == dupAccept)
            std::sort(want.begin(), want.end());
        if (!sorted || dup == dupAccept) {
            FUZZ_CHECK(list.Count() == int(want.size()), "every value is kept");
            for (int i = 0; i < list.Count(); ++i)
                FUZZ_CHECK(list.Get(i) == want[size_t(i)], "the values in order");
        }
    }
    if (sorted) {
        for (int i = 1; i < list.Count(); ++i)
            FUZZ_CHECK(list.Get(i - 1) <= list.Get(i) && (dup == dupAccept || list.Get(i - 1) < list.Get(i)),
                       "a sorted list is in order");
        for (int i = 0; i < list.Count(); ++i) {
            int at = -1;
            FUZZ_CHECK(list.Find(list.Get(i), at) && list.Get(at) == list.Get(i), "Find finds every value");
        }
    }

    QByteArray saved;
    QBuffer out(&saved);
    out.open(QIODevice::WriteOnly);
    list.SaveToStream(out);
    out.close();
    out.open(QIODevice::ReadOnly);
    TIntList plain;
    plain.LoadFromStream(out);
    FUZZ_CHECK(plain.Count() == list.Count(), "saved and loaded again");
    for (int i = 0; i < plain.Count(); ++i)
        FUZZ_CHECK(plain.Get(i) == list.Get(i), "the same values");
    return 0;
}
