/*
 * Keeps 64-bit integers, each paired with an object pointer, in insertion order or sorted for
 * binary search. Operations that alter the items call Changing before and Changed after the
 * change, and both stay silent while FUpDateCount is not zero. On a sorted list Add asks Find for
 * the position and FDuplicates decides about equal values, while Insert and Put refuse to work.
 * Streams carry the count and the integers but no objects, and loading goes through Add, so the
 * current sort and duplicate settings apply.
 */
#include "foundation/UIntList.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include <utility>

namespace {

const char* const kIndexError = "List index Error";
const char* const kDuplicateError = "Cannot add integer because it already exists";
const char* const kSortedError = "Cannont insert to sorted list";

void readexact(QIODevice& stream, char* buffer, qint64 size)
{
    // A short read throws, so callers never decode a partly filled buffer.
    if (stream.read(buffer, size) != size)
        throw EListError("Stream read error");
}

} // namespace

// Compares instead of subtracting, as the difference of two 64-bit values can overflow and need
// not fit an int.
int IntListCompare(TIntList* List, int Index1, int Index2)
{
    const std::int64_t a = List->Get(Index1);
    const std::int64_t b = List->Get(Index2);
    if (a > b)
        return 1;
    if (a < b)
        return -1;
    return 0;
}

TIntList::~TIntList()
{
    FOnChange = nullptr;
    FOnChanging = nullptr;
}

void TIntList::Changed()
{
    if (FUpDateCount == 0 && FOnChange)
        FOnChange(this);
}

void TIntList::Changing()
{
    if (FUpDateCount == 0 && FOnChanging)
        FOnChanging(this);
}

void TIntList::checkindex(int Index) const
{
    if (Index < 0 || Index >= FCount)
        throw EListError(kIndexError);
}

// From empty the capacity runs 4, 8, 12, 28, 44, 60, 76, 95: small fixed steps first, then a
// quarter more each time.
void TIntList::Grow()
{
    int delta;
    if (FCapacity > 64)
        delta = FCapacity / 4;
    else if (FCapacity > 8)
        delta = 16;
    else
        delta = 4;
    FCapacity += delta;
    FList.resize(std::size_t(FCapacity));
}

void TIntList::InsertItem(int Index, std::int64_t Value)
{
    Changing();
    if (FCount == FCapacity)
        Grow();
    // Runs from the end down; going upwards would copy one item over all those after it.
    for (int i = FCount; i > Index; --i)
        FList[std::size_t(i)] = FList[std::size_t(i - 1)];
    FList[std::size_t(Index)] = TIntItem{Value, nullptr};
    ++FCount;
    Changed();
}

int TIntList::Add(std::int64_t Value)
{
    int result;
    // FDuplicates counts only on a sorted list; an unsorted one accepts repeats. Find sets result
    // even when it finds nothing, to the place where the value belongs.
    if (!FSorted) {
        result = FCount;
    } else if (Find(Value, result)) {
        switch (FDuplicates) {
        case dupIgnore:
            return result;
        case dupError:
            throw EListError(kDuplicateError);
        case dupAccept:
            break;
        }
    }
    InsertItem(result, Value);
    return result;
}

int TIntList::AddObject(std::int64_t Value, QObject* AObject)
{
    // With dupIgnore this may be the index of an item already present, whose object is then
    // replaced.
    const int result = Add(Value);
    PutObject(result, AObject);
    return result;
}

void TIntList::Insert(int Index, std::int64_t Value)
{
    if (FSorted)
        throw EListError(kSortedError);
    // Index may equal FCount, which appends.
    if (Index < 0 || Index > FCount)
        throw EListError(kIndexError);
    InsertItem(Index, Value);
}

void TIntList::Delete(int Index)
{
    checkindex(Index);
    Changing();
    --FCount;
    for (int i = Index; i < FCount; ++i)
        FList[std::size_t(i)] = FList[std::size_t(i + 1)];
    // Clears the vacated slot so that no old object pointer stays behind; the object itself is not
    // deleted.
    FList[std::size_t(FCount)] = TIntItem{};
    Changed();
}

void TIntList::Clear()
{
    if (FCount == 0)
        return;
    Changing();
    FCount = 0;
    FCapacity = 0;
    FList.clear();
    FList.shrink_to_fit();
    Changed();
}

void TIntList::ExchangeItems(int Index1, int Index2)
{
    std::swap(FList[std::size_t(Index1)], FList[std::size_t(Index2)]);
}

void TIntList::Exchange(int Index1, int Index2)
{
    checkindex(Index1);
    checkindex(Index2);
    Changing();
    ExchangeItems(Index1, Index2);
    Changed();
}

// Needs ascending items. In 10, 20, 20, 30 with dupAccept, 20 yields index 1, the first match, and
// 25 yields false with index 3, its insertion point.
bool TIntList::Find(std::int64_t Value, int& Index) const
{
    bool result = false;
    int low = 0;
    int high = FCount - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const std::int64_t v = FList[std::size_t(middle)].FInteger;
        if (v < Value) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (v == Value) {
                result = true;
                // Values are taken as unique here: low now exceeds high, which ends the search at
                // once.
                if (FDuplicates != dupAccept)
                    low = middle;
            }
        }
    }
    Index = low;
    return result;
}

int TIntList::IndexOf(std::int64_t Value) const
{
    if (FSorted) {
        int index;
        return Find(Value, index) ? index : -1;
    }
    for (int i = 0; i < FCount; ++i)
        if (FList[std::size_t(i)].FInteger == Value)
            return i;
    return -1;
}

std::int64_t TIntList::Get(int Index) const
{
    checkindex(Index);
    return FList[std::size_t(Index)].FInteger;
}

void TIntList::Put(int Index, std::int64_t Value)
{
    if (FSorted)
        throw EListError(kSortedError);
    checkindex(Index);
    Changing();
    FList[std::size_t(Index)].FInteger = Value;
    Changed();
}

QObject* TIntList::GetObject(int Index) const
{
    checkindex(Index);
    return FList[std::size_t(Index)].FObject;
}

void TIntList::PutObject(int Index, QObject* AObject)
{
    checkindex(Index);
    Changing();
    FList[std::size_t(Index)].FObject = AObject;
    Changed();
}

void TIntList::SetSorted(bool Value)
{
    if (FSorted == Value)
        return;
    // Sorting must come before the flag is set, because CustomSort returns at once on a sorted
    // list.
    if (Value)
        Sort();
    FSorted = Value;
}

void TIntList::Sort()
{
    CustomSort(IntListCompare);
}

void TIntList::CustomSort(const TIntListSortCompare& Compare)
{
    if (FSorted || FCount < 2)
        return;
    Changing();
    QuickSort(0, FCount - 1, Compare);
    Changed();
}

void TIntList::QuickSort(int L, int R, const TIntListSortCompare& SCompare)
{
    int i;
    do {
        i = L;
        int j = R;
        int p = (L + R) / 2;
        do {
            while (SCompare(this, i, p) < 0)
                ++i;
            while (SCompare(this, j, p) > 0)
                --j;
            if (i <= j) {
                ExchangeItems(i, j);
                // The comparison takes positions, so p must follow the pivot item when it is
                // swapped: with p and i at 2 and j at 4, p becomes 4.
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        if (L < j)
            QuickSort(L, j, SCompare);
        // Only the left part recurses; the right part is handled by the next pass of the loop.
        L = i;
    } while (i < R);
}

void TIntList::SaveToStream(QIODevice& Stream) const
{
    // A 4-byte count, then 8 bytes per value, all little-endian: three values take 28 bytes.
    QByteArray bytes(4 + 8 * qsizetype(FCount), Qt::Uninitialized);
    qToLittleEndian<qint32>(FCount, bytes.data());
    for (int i = 0; i < FCount; ++i)
        qToLittleEndian<qint64>(FList[std::size_t(i)].FInteger, bytes.data() + 4 + 8 * qsizetype(i));
    if (Stream.write(bytes) != bytes.size())
        throw EListError("Stream write error");
}

void TIntList::SaveToFile(const QString& FileName) const
{
    QFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EListError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()).toStdString());
    SaveToStream(file);
}

void TIntList::LoadFromStream(QIODevice& Stream)
{
    // The old items go before anything is read, so after a failed read the list holds just the
    // values added up to then.
    Clear();
    char buffer[8];
    readexact(Stream, buffer, 4);
    const qint32 count = qFromLittleEndian<qint32>(buffer);
    for (qint32 i = 0; i < count; ++i) {
        readexact(Stream, buffer, 8);
        Add(qFromLittleEndian<qint64>(buffer));
    }
}

void TIntList::LoadFromFile(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EListError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()).toStdString());
    LoadFromStream(file);
}
