#pragma once
// Record streaming: a record of a described type written into a byte stream
// and read back, texts, dynamic arrays and nested records included. The byte
// layout is shared with the service, so it is produced field by field from a
// table of field descriptors (offsets and sizes of the packed record as it is
// stored), never by copying a C++ object's memory.
//
// A type description names, for a record, its stored size and every field
// with its stored offset, its type and where the member lives in the C++
// struct. Plain fields (numbers, booleans, plain nested records and arrays)
// form the record's byte image, little-endian; texts, dynamic arrays and the
// records and fixed arrays that contain them are "managed" and are written in
// place of their 4-byte references.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

class QIODevice;

// ---------------------------------------------------------------- errors

class EKBDynamic : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class EKBDynamicInvalidType : public EKBDynamic
{
public:
    using EKBDynamic::EKBDynamic;
};

class EKBDynamicLimit : public EKBDynamic
{
public:
    EKBDynamicLimit(std::int64_t size, std::int64_t max);
    std::int64_t size() const { return fsize; }
    std::int64_t max() const { return fmax; }

private:
    std::int64_t fsize;
    std::int64_t fmax;
};

class EKBDynamicWordLimit : public EKBDynamicLimit
{
public:
    explicit EKBDynamicWordLimit(std::int64_t size) : EKBDynamicLimit(size, 65535) {}
};

// The stream's own errors: "Stream read error" and "Stream write error".
class EStreamError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class EReadError : public EStreamError
{
public:
    EReadError() : EStreamError("Stream read error") {}
};

class EWriteError : public EStreamError
{
public:
    EWriteError() : EStreamError("Stream write error") {}
};

// ---------------------------------------------------------------- options

enum TKBDynamicOption : std::uint8_t {
    kdoAnsiStringCodePage = 1,
    kdoUTF16ToUTF8 = 2,
    kdoLimitToWordSize = 4,
    kdoCPUArchCompatibility = 8,
};
using TKBDynamicOptions = std::uint8_t; // a set of TKBDynamicOption bits

// What every caller of the system writes with.
inline constexpr TKBDynamicOptions kbdefaultoptions = kdoAnsiStringCodePage;
inline constexpr std::uint16_t kbdefaultversion = 1;

// An 8-bit text with its code page.
struct TKBAnsiString
{
    QByteArray bytes;
    std::uint16_t codepage = 1252;
    bool operator==(const TKBAnsiString&) const = default;
};

// ---------------------------------------------------------------- type descriptions

enum class TKBKind : std::uint8_t { Record, FixedArray, DynArray, Text, AnsiText, WideText, Plain };

struct TKBTypeInfo;

struct TKBField
{
    std::uint32_t offset = 0;          // stored offset inside the record's image
    const TKBTypeInfo* type = nullptr;
    std::size_t member = 0;            // offsetof the member in the C++ struct
};

struct TKBTypeInfo
{
    TKBKind kind = TKBKind::Plain;
    std::string name;
    std::uint32_t size = 0;            // stored size (a reference kind: 4)
    std::size_t cppsize = 0;           // sizeof the C++ object (array strides)
    std::type_index cpptype = typeid(void);

    // Record: every field, plain and managed, in ascending offset order.
    std::vector<TKBField> fields;

    // Fixed array: element count; fixed and dynamic array: element type.
    std::uint32_t count = 0;
    const TKBTypeInfo* element = nullptr;

    // Plain: the stored bytes of the C++ object, little-endian.
    void (*store)(const void* object, unsigned char* out) = nullptr;
    void (*load)(void* object, const unsigned char* in) = nullptr;

    // Dynamic array (a std::vector of the element type).
    std::size_t (*length)(const void* object) = nullptr;
    void (*resize)(void* object, std::size_t n) = nullptr;
    void* (*at)(void* object, std::size_t i) = nullptr;

    // True for texts, dynamic arrays and records or fixed arrays holding them.
    bool managed() const;
};

namespace kbtypes {

namespace detail {
template <typename T>
void storele(const void* object, unsigned char* out)
{
    T v;
    std::memcpy(&v, object, sizeof v);
    if constexpr (std::is_same_v<T, bool>) {
        out[0] = v ? 1 : 0;
    } else {
        using U = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                  std::conditional_t<sizeof(T) == 2, std::uint16_t,
                  std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
        U u;
        std::memcpy(&u, &v, sizeof u);
        for (std::size_t i = 0; i < sizeof u; ++i)
            out[i] = static_cast<unsigned char>(u >> (8 * i));
    }
}

template <typename T>
void loadle(void* object, const unsigned char* in)
{
    T v;
    if constexpr (std::is_same_v<T, bool>) {
        v = in[0] != 0;
    } else {
        using U = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                  std::conditional_t<sizeof(T) == 2, std::uint16_t,
                  std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
        U u = 0;
        for (std::size_t i = 0; i < sizeof u; ++i)
            u |= static_cast<U>(static_cast<U>(in[i]) << (8 * i));
        std::memcpy(&v, &u, sizeof v);
    }
    std::memcpy(object, &v, sizeof v);
}
} // namespace detail

// A number, boolean or enumeration stored in sizeof(T) bytes.
template <typename T>
const TKBTypeInfo* plain()
{
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    static const TKBTypeInfo info = [] {
        TKBTypeInfo t;
        t.kind = TKBKind::Plain;
        t.name = std::is_floating_point_v<T> ? "tkFloat" : std::is_enum_v<T> ? "tkEnumeration" : "tkInteger";
        t.size = sizeof(T);
        t.cppsize = sizeof(T);
        t.cpptype = typeid(T);
        t.store = &detail::storele<T>;
        t.load = &detail::loadle<T>;
        return t;
    }();
    return &info;
}

const TKBTypeInfo* text();     // QString, 16-bit characters
const TKBTypeInfo* widetext(); // QString, the separate wide-text kind
const TKBTypeInfo* ansitext(); // TKBAnsiString

// A std::vector<E> of elements of the given type.
template <typename E>
TKBTypeInfo dynarray(const char* name, const TKBTypeInfo* element)
{
    TKBTypeInfo t;
    t.kind = TKBKind::DynArray;
    t.name = name;
    t.size = 4;
    t.cppsize = sizeof(std::vector<E>);
    t.cpptype = typeid(std::vector<E>);
    t.element = element;
    t.length = [](const void* o) { return static_cast<const std::vector<E>*>(o)->size(); };
    t.resize = [](void* o, std::size_t n) { static_cast<std::vector<E>*>(o)->resize(n); };
    t.at = [](void* o, std::size_t i) -> void* { return &(*static_cast<std::vector<E>*>(o))[i]; };
    return t;
}

// A C array E[N] (or std::array<E, N>) of elements of the given type.
template <typename E, std::size_t N>
TKBTypeInfo fixedarray(const char* name, const TKBTypeInfo* element)
{
    TKBTypeInfo t;
    t.kind = TKBKind::FixedArray;
    t.name = name;
    t.size = static_cast<std::uint32_t>(element->size * N);
    t.cppsize = sizeof(E) * N;
    t.cpptype = typeid(E[N]);
    t.count = static_cast<std::uint32_t>(N);
    t.element = element;
    return t;
}

// A record of stored size `size` over the C++ struct T.
template <typename T>
TKBTypeInfo record(const char* name, std::uint32_t size, std::vector<TKBField> fields)
{
    TKBTypeInfo t;
    t.kind = TKBKind::Record;
    t.name = name;
    t.size = size;
    t.cppsize = sizeof(T);
    t.cpptype = typeid(T);
    t.fields = std::move(fields);
    return t;
}

} // namespace kbtypes

// One field of a record description: stored offset, type, C++ member.
#define KBFIELD(Struct, member, storedoffset, typeinfo) \
    TKBField{(storedoffset), (typeinfo), offsetof(Struct, member)}

// Checks a description: fields in ascending order, inside the record, not
// overlapping. Throws EKBDynamicInvalidType naming the fault.
void kbcheckdescription(const TKBTypeInfo& type);

// ---------------------------------------------------------------- streaming

// The options that the configuration byte of a stream header stands for.
TKBDynamicOptions kboptionsfromheader(std::uint8_t bits);

class TKBDynamic
{
public:
    // Header (version, options, caller's version) and body.
    static void WriteTo(QIODevice& stream, const void* value, const TKBTypeInfo& type,
                        std::uint16_t version = kbdefaultversion, TKBDynamicOptions options = kbdefaultoptions,
                        bool preallocate = true);
    static void WriteToNH(QIODevice& stream, const void* value, const TKBTypeInfo& type,
                          TKBDynamicOptions options = kbdefaultoptions);
    // False, with the stream moved back to where it was and value untouched,
    // when the header does not carry stream version 1 and the given version.
    static bool ReadFrom(QIODevice& stream, void* value, const TKBTypeInfo& type,
                         std::uint16_t version = kbdefaultversion, bool cpuarch = false);
    static void ReadFromNH(QIODevice& stream, void* value, const TKBTypeInfo& type,
                           TKBDynamicOptions options = kbdefaultoptions);
    static std::int64_t GetSize(const void* value, const TKBTypeInfo& type,
                                TKBDynamicOptions options = kbdefaultoptions);
    static std::int64_t GetSizeNH(const void* value, const TKBTypeInfo& type,
                                  TKBDynamicOptions options = kbdefaultoptions);
    static bool Compare(const void* value1, const void* value2, const TKBTypeInfo& type);

    // Typed forms: the description must be the one of T.
    template <typename T>
    static void WriteTo(QIODevice& stream, const T& value, const TKBTypeInfo& type,
                        std::uint16_t version = kbdefaultversion, TKBDynamicOptions options = kbdefaultoptions,
                        bool preallocate = true)
    {
        checktype(type, typeid(T));
        WriteTo(stream, static_cast<const void*>(&value), type, version, options, preallocate);
    }
    template <typename T>
    static bool ReadFrom(QIODevice& stream, T& value, const TKBTypeInfo& type,
                         std::uint16_t version = kbdefaultversion, bool cpuarch = false)
    {
        checktype(type, typeid(T));
        return ReadFrom(stream, static_cast<void*>(&value), type, version, cpuarch);
    }

    // The whole stream (header and body) of a value as bytes, and back.
    template <typename T>
    static QByteArray toBytes(const T& value, const TKBTypeInfo& type, std::uint16_t version = kbdefaultversion,
                              TKBDynamicOptions options = kbdefaultoptions)
    {
        checktype(type, typeid(T));
        return bytesof(&value, type, version, options);
    }
    template <typename T>
    static bool fromBytes(const QByteArray& bytes, T& value, const TKBTypeInfo& type,
                          std::uint16_t version = kbdefaultversion)
    {
        checktype(type, typeid(T));
        return frombytes(bytes, &value, type, version);
    }

private:
    static void checktype(const TKBTypeInfo& type, const std::type_index& cpp);
    static QByteArray bytesof(const void* value, const TKBTypeInfo& type, std::uint16_t version,
                              TKBDynamicOptions options);
    static bool frombytes(const QByteArray& bytes, void* value, const TKBTypeInfo& type, std::uint16_t version);
};
