// The packed form and the keyed protection of server-bound texts, on 1 KB and
// 64 KB of text; the baseline is AES-256-CBC over the same bytes in one call.
// zqEncrypt on an empty text shows its fixed cost (the key derivation).

#include "comms/zqsecurity.h"
#include "platform/codepage/codepage.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <QString>

#include <random>

namespace {

// Builds the input from a fixed seed, so the benchmarks that ask for the same size work on the
// same text. Codes 32 to 126 keep it to printable ASCII.
QString textOf(qsizetype size)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> ch(32, 126);
    // The buffer starts without values; the loop below must write every position before the text
    // is read.
    QString out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = QChar(ch(rng));
    return out;
}

// Counts input characters, not the size of the result, so the rates compare across benchmarks.
// Call it after the timing loop, when the iteration count is final.
void bytesRate(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * state.range(0)); }

void BM_Packagemsg(benchmark::State& state)
{
    const QString text = textOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(packagemsg(text));
    bytesRate(state);
}
BENCHMARK(BM_Packagemsg)->Arg(1024)->Arg(64 * 1024);

void BM_Unpackagemsg(benchmark::State& state)
{
    const QString text = textOf(state.range(0));
    const QString packed = packagemsg(text);
    // The round trip is checked once, untimed; on a mismatch the error makes the loop below run no
    // iterations.
    if (unpackagemsg(packed) != text)
        state.SkipWithError("the packed text does not come back");
    for (auto _ : state)
        benchmark::DoNotOptimize(unpackagemsg(packed));
    bytesRate(state);
}
BENCHMARK(BM_Unpackagemsg)->Arg(1024)->Arg(64 * 1024);

void BM_ZqEncrypt(benchmark::State& state)
{
    const QString text = textOf(state.range(0));
    const QString password = QStringLiteral("a password of the site");
    for (auto _ : state)
        benchmark::DoNotOptimize(zqEncrypt(text, password));
    bytesRate(state);
}
BENCHMARK(BM_ZqEncrypt)->Arg(0)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);

void BM_BaselineAes256Cbc(benchmark::State& state)
{
    // Converted before the loop, so only the cipher is timed.
    const QByteArray plain = vo::codepage::toBytes(textOf(state.range(0)));
    const unsigned char key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    const unsigned char iv[16] = {};
    // CBC padding adds 1 to 16 bytes, so 1024 bytes become 1040 and the 32 spare bytes suffice.
    QByteArray out(plain.size() + 32, Qt::Uninitialized);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0;
        int tail = 0;
        // A finished context must be initialised again, so each pass includes the key setup.
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
        // Writes the padding block behind the n bytes already stored.
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    bytesRate(state);
}
BENCHMARK(BM_BaselineAes256Cbc)->Arg(1024)->Arg(64 * 1024);

} // namespace

BENCHMARK_MAIN();
