// qpdf is linked into the program from its static library, and the cryptography library it calls (gnutls, with
// nettle, gmp, p11-kit and the rest of its chain: ten libraries, half of the program's start-up) is loaded the
// first time qpdf asks for it. qpdf needs it only for encrypted PDFs and for writing files itself, and the program
// does neither: it reads the unencrypted PDFs cairo writes and writes its own. These are the functions qpdf calls,
// each handing the call to gnutls's own.
#include "platform/shared_module.hpp"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

namespace {

constexpr const char* CRYPTO_LIBRARY = "libgnutls.so.30";

// gnutls's own function `name`, or null when the library or the function cannot be loaded (the call then fails as
// gnutls reports a failure, and qpdf turns that into an error of the PDF at hand).
template <typename Function> Function crypto_function(const char* name)
{
    auto symbol = folio::platform::load_system_library_symbol(CRYPTO_LIBRARY, name);
    return symbol ? reinterpret_cast<Function>(*symbol) : nullptr;
}

#define FOLIO_CRYPTO_FUNCTION(name) static const auto real = crypto_function<decltype(&::name)>(#name)

} // namespace

extern "C" {

int gnutls_hash_init(gnutls_hash_hd_t* digest, gnutls_digest_algorithm_t algorithm)
{
    FOLIO_CRYPTO_FUNCTION(gnutls_hash_init);
    return real ? real(digest, algorithm) : GNUTLS_E_INTERNAL_ERROR;
}

int gnutls_hash(gnutls_hash_hd_t handle, const void* text, size_t length)
{
    FOLIO_CRYPTO_FUNCTION(gnutls_hash);
    return real ? real(handle, text, length) : GNUTLS_E_INTERNAL_ERROR;
}

void gnutls_hash_deinit(gnutls_hash_hd_t handle, void* digest)
{
    FOLIO_CRYPTO_FUNCTION(gnutls_hash_deinit);
    if (real)
        real(handle, digest);
}

int gnutls_cipher_init(
    gnutls_cipher_hd_t* handle, gnutls_cipher_algorithm_t cipher, const gnutls_datum_t* key, const gnutls_datum_t* iv)
{
    FOLIO_CRYPTO_FUNCTION(gnutls_cipher_init);
    return real ? real(handle, cipher, key, iv) : GNUTLS_E_INTERNAL_ERROR;
}

int gnutls_cipher_encrypt2(
    gnutls_cipher_hd_t handle, const void* text, size_t text_length, void* ciphertext, size_t ciphertext_length)
{
    FOLIO_CRYPTO_FUNCTION(gnutls_cipher_encrypt2);
    return real ? real(handle, text, text_length, ciphertext, ciphertext_length) : GNUTLS_E_INTERNAL_ERROR;
}

int gnutls_cipher_decrypt2(
    gnutls_cipher_hd_t handle, const void* ciphertext, size_t ciphertext_length, void* text, size_t text_length)
{
    FOLIO_CRYPTO_FUNCTION(gnutls_cipher_decrypt2);
    return real ? real(handle, ciphertext, ciphertext_length, text, text_length) : GNUTLS_E_INTERNAL_ERROR;
}

void gnutls_cipher_deinit(gnutls_cipher_hd_t handle)
{
    FOLIO_CRYPTO_FUNCTION(gnutls_cipher_deinit);
    if (real)
        real(handle);
}

size_t gnutls_cipher_get_key_size(gnutls_cipher_algorithm_t algorithm)
{
    FOLIO_CRYPTO_FUNCTION(gnutls_cipher_get_key_size);
    return real ? real(algorithm) : 0;
}

int gnutls_rnd(gnutls_rnd_level_t level, void* data, size_t length)
{
    FOLIO_CRYPTO_FUNCTION(gnutls_rnd);
    return real ? real(level, data, length) : GNUTLS_E_INTERNAL_ERROR;
}

const char* gnutls_strerror(int error)
{
    FOLIO_CRYPTO_FUNCTION(gnutls_strerror);
    return real ? real(error) : "The cryptography library cannot be loaded.";
}

} // extern "C"
