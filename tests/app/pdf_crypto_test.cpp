// The program's qpdf calls its cryptography library through forwarders that load it on first use
// (tools/folioscope/pdf_crypto.cpp). This executable is linked as the program is (the static qpdf, the forwarders,
// no gnutls), so an encrypted PDF written and read back here passes every hash, cipher and random call through them.
#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>

namespace {

std::string stream_text(QPDF& pdf)
{
    auto stream = pdf.getTrailer().getKey("/Root").getKey("/Note");
    auto data = stream.getStreamData(qpdf_dl_generalized);
    return { reinterpret_cast<const char*>(data->getBuffer()), data->getSize() };
}

TEST(PdfCrypto, EncryptedPdfsAreWrittenAndReadThroughTheLoadedLibrary)
{
    const std::string text = "The spring market opens on the first Saturday of April.";
    QPDF source;
    source.emptyPDF();
    auto note = QPDFObjectHandle::newStream(&source, text);
    source.getTrailer().getKey("/Root").replaceKey("/Note", note);

    struct Case {
        const char* name;
        void (*encrypt)(QPDFWriter&);
    };
    const Case cases[] = {
        { "RC4, 128 bits (MD5 and RC4)",
            [](QPDFWriter& w) {
                w.setR3EncryptionParametersInsecure("user", "owner", true, true, true, true, true, true, qpdf_r3p_full);
            } },
        { "AES, 256 bits (SHA-2 and AES)",
            [](QPDFWriter& w) {
                w.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
            } },
    };
    for (const Case& c : cases) {
        QPDFWriter writer(source);
        writer.setOutputMemory();
        writer.setStaticID(false);
        c.encrypt(writer);
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        const std::string bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        // The text is stored encrypted, and reading it back with the password gives it again.
        EXPECT_EQ(bytes.find(text), std::string::npos) << c.name;
        QPDF read;
        read.processMemoryFile("encrypted", bytes.data(), bytes.size(), "user");
        EXPECT_TRUE(read.isEncrypted()) << c.name;
        EXPECT_EQ(stream_text(read), text) << c.name;
        QPDF wrong;
        wrong.setSuppressWarnings(true);
        EXPECT_ANY_THROW(wrong.processMemoryFile("encrypted", bytes.data(), bytes.size(), "not the password"))
            << c.name;
    }
}

} // namespace
