#pragma once
// TIntList: a list of signed 64-bit integers, each with an optional attached
// object (not owned), kept sorted on demand with a duplicates policy, and saved
// to and loaded from a stream or file: a signed 32-bit count N followed by N
// signed 64-bit values, little-endian, no header, no objects.
// Not thread-safe: each list is used by one thread or under its owner's lock.

#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

class QIODevice;
class QObject;

// The list error: index and duplicates-policy faults, and failed stream or file
// reads and writes.
class EListError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum TDuplicates { dupIgnore = 0, dupAccept = 1, dupError = 2 };

class TIntList;
using TIntListSortCompare = std::function<int(TIntList* List, int Index1, int Index2)>;

// The standard order: 1 when value Index1 is greater, -1 when smaller, 0 when equal.
int IntListCompare(TIntList* List, int Index1, int Index2);

class TIntList
{
public:
    using TNotifyEvent = std::function<void(TIntList* sender)>;

    TIntList() = default;
    virtual ~TIntList();
    TIntList(const TIntList&) = delete;
    TIntList& operator=(const TIntList&) = delete;

    int Add(std::int64_t Value);
    virtual int AddObject(std::int64_t Value, QObject* AObject);
    void Insert(int Index, std::int64_t Value);
    void Delete(int Index);
    void Clear();
    void Exchange(int Index1, int Index2);
    // Binary search over a sorted list: true when found; Index is where the
    // value is (the leftmost of a run with dupAccept) or would be inserted.
    virtual bool Find(std::int64_t Value, int& Index) const;
    int IndexOf(std::int64_t Value) const;

    std::int64_t Get(int Index) const;
    void Put(int Index, std::int64_t Value);
    QObject* GetObject(int Index) const;
    void PutObject(int Index, QObject* AObject);
    std::int64_t Integers(int Index) const { return Get(Index); }
    QObject* Objects(int Index) const { return GetObject(Index); }
    int GetCount() const { return FCount; }
    int Count() const { return FCount; }
    int Capacity() const { return FCapacity; }

    bool Sorted() const { return FSorted; }
    void SetSorted(bool Value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void setDuplicates(TDuplicates Value) { FDuplicates = Value; }
    void setOnChange(TNotifyEvent proc) { FOnChange = std::move(proc); }
    void setOnChanging(TNotifyEvent proc) { FOnChanging = std::move(proc); }

    virtual void Sort();
    virtual void CustomSort(const TIntListSortCompare& Compare);

    // Raises EListError when the stream cannot be written or read, or ends
    // before N values.
    void SaveToStream(QIODevice& Stream) const;
    virtual void SaveToFile(const QString& FileName) const;
    virtual void LoadFromStream(QIODevice& Stream);
    virtual void LoadFromFile(const QString& FileName);

protected:
    virtual void Changed();
    virtual void Changing();

private:
    struct TIntItem
    {
        std::int64_t FInteger = 0;
        QObject* FObject = nullptr;
    };

    void checkindex(int Index) const;
    void Grow();
    void InsertItem(int Index, std::int64_t Value);
    void QuickSort(int L, int R, const TIntListSortCompare& SCompare);
    void ExchangeItems(int Index1, int Index2);

    int FUpDateCount = 0;
    std::vector<TIntItem> FList;
    int FCount = 0;
    int FCapacity = 0;
    bool FSorted = false;
    TDuplicates FDuplicates = dupIgnore;
    TNotifyEvent FOnChange;
    TNotifyEvent FOnChanging;
};
