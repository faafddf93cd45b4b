/*
 * Made the file rijndael256_vectors.txt once, with libmcrypt's "rijndael-256" (32-byte block) in
 * ECB mode, as an implementation independent of ours. Not part of the build.
 *
 *   cc make_rijndael256_vectors.c -lmcrypt -o make_vectors && ./make_vectors > rijndael256_vectors.txt
 *
 * Each line: key length in bytes, key, plain text, cipher text (hex; the text is one or more
 * 32-byte blocks encrypted one by one). Keys and texts come from a fixed linear congruential
 * sequence so that the file can be made again.
 */
#include <mcrypt.h>
#include <stdio.h>
#include <string.h>

static unsigned int seed = 20261214u;
static unsigned char next_byte(void) {
    seed = seed * 1103515245u + 12345u;
    return (unsigned char)(seed >> 16);
}

static void hex(const unsigned char *p, int n) {
    for (int i = 0; i < n; ++i) printf("%02x", p[i]);
}

static void vector(const unsigned char *key, int keylen, const unsigned char *pt, int len) {
    unsigned char buf[1024];
    MCRYPT td = mcrypt_module_open("rijndael-256", NULL, "ecb", NULL);
    if (td == MCRYPT_FAILED) { fprintf(stderr, "no rijndael-256\n"); return; }
    memcpy(buf, pt, len);
    mcrypt_generic_init(td, (void *)key, keylen, NULL);
    mcrypt_generic(td, buf, len);
    mcrypt_generic_deinit(td);
    mcrypt_module_close(td);
    printf("%d ", keylen); hex(key, keylen); printf(" "); hex(pt, len); printf(" "); hex(buf, len); printf("\n");
}

int main(void) {
    unsigned char key[32], pt[384];
    memset(key, 0, sizeof key);
    memset(pt, 0, sizeof pt);
    vector(key, 32, pt, 32);                 /* all-zero key and block */
    for (int i = 0; i < 384; ++i) pt[i] = (unsigned char)i;
    vector(key, 32, pt, 384);                /* a 384-byte template under the all-zero key */
    for (int k = 0; k < 8; ++k) {
        int keylen = k < 2 ? 16 : (k < 4 ? 24 : 32);
        for (int i = 0; i < keylen; ++i) key[i] = next_byte();
        for (int i = 0; i < 64; ++i) pt[i] = next_byte();
        vector(key, keylen, pt, 64);
    }
    return 0;
}
