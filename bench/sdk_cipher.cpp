// Throughput of the SDK's ciphers on one core: template encryption (Rijndael, 32-byte blocks),
// the built-in-key cipher (AES-256 ECB, our Rijndael) and AES-256-CBC of 4 KB messages, with
// OpenSSL's own AES-256-CBC as the reference.
#include "cipher/SdkCipher.h"
#include "Rijndael.h"
#include "portavia_sdk.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

// Makes the same bytes on every run, so results can be compared. Values wrap at 256: index 20
// gives 260, stored as 4. Since 13 is odd, all 256 byte values occur before the pattern repeats.
std::vector<uint8_t> Data(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 13);
    return v;
}

// The library may call a benchmark function several times while it looks for an iteration count,
// and several benchmarks share this setup, so the flag lets the SDK and its keys be set only once.
void Setup() {
    static bool done = false;
    if (!done) {
        TQ_InitSDK();
        SetSdkKeys(PlaceholderSdkKeys());
        const auto key = Data(32);
        TQ_SetKey(key.data());
        done = true;
    }
}

// One template of 384 bytes is 12 blocks of 32 bytes.
void BM_EncryptTemplate384(benchmark::State& state) {
    Setup();
    const auto in = Data(384);
    std::vector<uint8_t> out(384);
    for (auto _ : state) {
        // DoNotOptimize keeps the call's result in use and ClobberMemory makes the compiler treat
        // the output buffer as read, so the work cannot be dropped as dead code.
        benchmark::DoNotOptimize(TQ_EncryptTemplate(in.data(), out.data(), 384));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 384);
}
BENCHMARK(BM_EncryptTemplate384);

void BM_DecryptTemplate384(benchmark::State& state) {
    Setup();
    // The input is the plain byte pattern, not an encrypted template. The decrypted bytes mean
    // nothing and are not looked at; only the speed matters.
    const auto in = Data(384);
    std::vector<uint8_t> out(384);
    for (auto _ : state) {
        benchmark::DoNotOptimize(TQ_DecryptTemplate(in.data(), out.data(), 384));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 384);
}
BENCHMARK(BM_DecryptTemplate384);

// The 256-bit-block Rijndael on its own (one schedule, 4 KB).
void BM_Rijndael256Blocks4K(benchmark::State& state) {
    // The key schedule is local and made before the loop, so this benchmark needs no SDK setup and
    // times the block function alone.
    const auto key = Data(32);
    RijndaelContext ctx;
    RijndaelSetKey256(ctx, key.data());
    auto buf = Data(4096);
    for (auto _ : state) {
        // The buffer is encrypted in place, 128 blocks of 32 bytes, so each pass works on the
        // output of the one before. The buffer size must stay a multiple of 32, or the last block
        // would run past its end.
        for (size_t off = 0; off < buf.size(); off += 32)
            RijndaelEncryptBlock(ctx, buf.data() + off, buf.data() + off);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_Rijndael256Blocks4K);

void BM_EncryptWithBuiltInKey4K(benchmark::State& state) {
    Setup();
    const auto in = Data(4096);
    std::vector<uint8_t> out(4096);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncryptWithBuiltInKey(in.data(), out.data(), 4096));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_EncryptWithBuiltInKey4K);

void BM_EncryptPacketData4K(benchmark::State& state) {
    Setup();
    const auto in = Data(4096);
    std::vector<uint8_t> out(4096);
    uint32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncryptPacketData(in.data(), 4096, out.data(), &n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_EncryptPacketData4K);

void BM_DecryptPacketData4K(benchmark::State& state) {
    Setup();
    const auto in = Data(4096);
    std::vector<uint8_t> out(4096);
    uint32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecryptPacketData(in.data(), 4096, out.data(), &n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_DecryptPacketData4K);

// The limit to compare with: OpenSSL's AES-256-CBC with one context kept across messages.
void BM_OpenSslAes256Cbc4K(benchmark::State& state) {
    const auto key = Data(32);
    const auto iv = Data(16);
    const auto in = Data(4096);
    std::vector<uint8_t> out(4096);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0;
        // The key and the IV are given again for each message, so every pass starts a new CBC
        // chain and includes the key setup. Only the allocation of the context is left out of the
        // time.
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
        // The message is 256 whole blocks of 16 bytes. With padding off no extra block is due at
        // the end, so the single update call yields the complete ciphertext and no final call is
        // needed.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), 4096);
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_OpenSslAes256Cbc4K);

} // namespace

BENCHMARK_MAIN();
