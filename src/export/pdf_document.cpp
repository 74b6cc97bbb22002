#include "export/pdf_document.hpp"

#include "export/pdf_images.hpp"
#include "export/text_checks.hpp"

#include <cairo-pdf.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <vector>

namespace folio::output {

namespace {

    // Fixed notation: PDF numbers have no exponent. Without a precision this is the shortest exact form.
    template <class Number> std::string fixed_text(Number value)
    {
        if (!std::isfinite(value))
            return "0";
        char buffer[400];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        if (error != std::errc())
            return "0";
        std::string text(buffer, end);
        return text == "-0" ? "0" : text;
    }

    // A page size that every PDF reader accepts: at least one point, and a number.
    float usable_size(float value)
    {
        return std::isfinite(value) && value >= 1.0f ? value : 1.0f;
    }

    // One surface's output, parsed. The QPDF object reads the bytes in place, so both live together.
    struct ParsedPdf {
        std::string bytes;
        std::unique_ptr<QPDF> pdf;
        std::vector<QPDFObjectHandle> pages;
    };

    cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length)
    {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    }

    // Draws pages [first, last) on one cairo PDF surface and parses the result.
    Result<std::unique_ptr<ParsedPdf>> draw_pages(
        std::span<const PdfPageSize> sizes, std::size_t first, std::size_t last, const PagePainter& paint)
    {
        auto parsed = std::make_unique<ParsedPdf>();
        cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
            append_to_string, &parsed->bytes, usable_size(sizes[first].width), usable_size(sizes[first].height));
        // What cairo must turn into pixels is drawn at 1.5 times the page's resolution in points.
        cairo_surface_set_fallback_resolution(surface, 108, 108);
        std::string error;
        for (std::size_t index = first; index < last && error.empty(); ++index) {
            cairo_pdf_surface_set_size(surface, usable_size(sizes[index].width), usable_size(sizes[index].height));
            cairo_t* cr = cairo_create(surface);
            if (auto painted = paint(cr, index); !painted)
                error = painted.error();
            else if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
                error = cairo_status_to_string(cairo_status(cr));
            else
                cairo_show_page(cr);
            cairo_destroy(cr);
        }
        cairo_surface_finish(surface);
        if (error.empty() && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
            error = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        if (!error.empty())
            return fail(std::move(error));

        try {
            parsed->pdf = std::make_unique<QPDF>();
            parsed->pdf->setSuppressWarnings(true);
            parsed->pdf->processMemoryFile("page drawing", parsed->bytes.data(), parsed->bytes.size());
            parsed->pages = parsed->pdf->getAllPages();
        } catch (const std::exception& exception) {
            return fail(std::string(exception.what()));
        }
        if (parsed->pages.size() != last - first)
            return fail(std::string("PDF conversion lost a page"));
        return parsed;
    }

    // Writes the objects of the page drawings with new numbers, each source object once, numbered the first time
    // it is met.
    class Renumberer {
    public:
        explicit Renumberer(int first_number)
            : m_next(first_number)
        {
        }

        int take_number() { return m_next++; }
        int next_number() const { return m_next; }

        // The number of a source object, given it when it is first met; a new one is queued for writing.
        int number_of(QPDF* pdf, QPDFObjectHandle object)
        {
            auto key = std::make_pair(pdf, object.getObjGen());
            auto found = m_numbers.find(key);
            if (found != m_numbers.end())
                return found->second;
            int number = take_number();
            m_numbers.emplace(key, number);
            m_queue.push_back({ pdf, object, number });
            return number;
        }

        // Writes a direct value; references become references to the new numbers.
        void write_value(QPDF* pdf, QPDFObjectHandle value, std::string& out, bool top = false)
        {
            if (!top && value.isIndirect()) {
                out += std::to_string(number_of(pdf, value));
                out += " 0 R";
            } else if (value.isArray()) {
                out += '[';
                bool first = true;
                for (auto item : value.aitems()) {
                    if (!first)
                        out += ' ';
                    first = false;
                    write_value(pdf, item, out);
                }
                out += ']';
            } else if (value.isDictionary()) {
                write_dictionary(pdf, value, out, {});
            } else if (value.isStream()) {
                // Streams are always indirect; reaching one here means a broken source, which becomes null.
                out += "null";
            } else {
                out += value.unparse();
            }
        }

        void write_dictionary(QPDF* pdf, QPDFObjectHandle dictionary, std::string& out, const std::string& extra,
            const char* skipped = nullptr)
        {
            out += "<<";
            for (auto [key, item] : dictionary.ditems()) {
                if (item.isNull() || (skipped && key == skipped))
                    continue;
                out += QPDFObjectHandle::newName(key).unparse();
                out += ' ';
                write_value(pdf, item, out);
                out += '\n';
            }
            out += extra;
            out += ">>";
        }

        // Writes every queued object into `out`, recording where each starts.
        void write_queued(std::string& out, std::vector<std::pair<int, std::size_t>>& offsets)
        {
            while (!m_queue.empty()) {
                Queued queued = m_queue.front();
                m_queue.pop_front();
                offsets.emplace_back(queued.number, out.size());
                out += std::to_string(queued.number) + " 0 obj\n";
                if (queued.object.isStream()) {
                    auto data = queued.object.getRawStreamData();
                    const std::string_view raw(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
                    if (is_stand_in(raw)) {
                        if (auto image = read_stand_in(raw)) {
                            write_image(queued, *image, out, offsets);
                            continue;
                        }
                    }
                    // The source's /Length may be an indirect object; the real size is written instead.
                    write_dictionary(queued.pdf, queued.object.getDict(), out,
                        "/Length " + std::to_string(data->getSize()) + "\n", "/Length");
                    out += "\nstream\n";
                    out.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
                    out += "\nendstream";
                } else {
                    write_value(queued.pdf, queued.object, out, true);
                }
                out += "\nendobj\n";
            }
        }

    private:
        struct Queued {
            QPDF* pdf;
            QPDFObjectHandle object;
            int number;
        };

        // Writes a picture embedded by this program in place of cairo's stand-in for it: cairo's dictionary
        // without the entries that describe the stand-in's samples, the picture's own samples, and its soft mask
        // as a new object right after it.
        void write_image(const Queued& queued, const StandIn& stand_in, std::string& out,
            std::vector<std::pair<int, std::size_t>>& offsets)
        {
            const PdfImage& image = stand_in.image;
            static const std::set<std::string> replaced = { "/Width", "/Height", "/ColorSpace", "/BitsPerComponent",
                "/Filter", "/DecodeParms", "/Length", "/SMask", "/Decode", "/Mask" };
            QPDFObjectHandle object = queued.object;
            QPDFObjectHandle dictionary = object.getDict();
            out += "<<";
            for (auto [key, item] : dictionary.ditems()) {
                if (item.isNull() || replaced.count(key))
                    continue;
                out += QPDFObjectHandle::newName(key).unparse();
                out += ' ';
                write_value(queued.pdf, item, out);
                out += '\n';
            }
            out += image.sample_entries();
            const int mask = stand_in.alpha.empty() ? 0 : take_number();
            if (mask)
                out += "\n/SMask " + std::to_string(mask) + " 0 R";
            out += "\n/Length " + std::to_string(stand_in.samples.size()) + ">>\nstream\n";
            out += stand_in.samples;
            out += "\nendstream\nendobj\n";
            if (!mask)
                return;
            offsets.emplace_back(mask, out.size());
            PdfImage alpha;
            alpha.width = image.width;
            alpha.height = image.height;
            alpha.colour = PdfImage::Colour::Gray;
            alpha.bits = 8;
            out += std::to_string(mask) + " 0 obj\n<</Type /XObject /Subtype /Image " + alpha.sample_entries();
            if (auto interpolate = dictionary.getKey("/Interpolate"); interpolate.isBool())
                out += " /Interpolate " + interpolate.unparse();
            out += "\n/Length " + std::to_string(stand_in.alpha.size()) + ">>\nstream\n";
            out += stand_in.alpha;
            out += "\nendstream\nendobj\n";
        }
        int m_next;
        std::map<std::pair<QPDF*, QPDFObjGen>, int> m_numbers;
        std::deque<Queued> m_queue;
    };

    struct PageRecord {
        std::string objects; // the page drawing and what it needs, renumbered
        std::vector<std::pair<int, std::size_t>> offsets; // object number and offset within `objects`
        int drawing = 0;
        int page = 0;
        int content = 0;
        float width = 0;
        float height = 0;
    };

    QPDFObjectHandle inherited(QPDFObjectHandle page, const char* key)
    {
        for (int depth = 0; depth < 32 && page.isDictionary(); ++depth) {
            auto value = page.getKey(key);
            if (!value.isNull())
                return value;
            page = page.getKey("/Parent");
        }
        return QPDFObjectHandle::newNull();
    }

    // Turns one drawn page into the page drawing: a form XObject with the page's content and resources, mapped onto
    // a one-point square, then everything it refers to.
    Result<void> convert_page(QPDF* pdf, QPDFObjectHandle page, PageRecord& record, Renumberer& numbers)
    {
        QPDFObjectHandle contents = page.getKey("/Contents");
        std::string data;
        std::string filter;
        QPDFObjectHandle filter_dictionary = QPDFObjectHandle::newNull();
        if (contents.isStream()) {
            auto raw = contents.getRawStreamData();
            data.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
            filter_dictionary = contents.getDict();
        } else if (contents.isArray()) {
            for (auto part : contents.aitems()) {
                if (!part.isStream())
                    continue;
                auto decoded = part.getStreamData(qpdf_dl_generalized);
                data.append(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize());
                data += '\n';
            }
        } else {
            return fail(std::string("PDF conversion lost a page"));
        }

        record.drawing = numbers.take_number();
        std::string& out = record.objects;
        record.offsets.emplace_back(record.drawing, out.size());
        out += std::to_string(record.drawing) + " 0 obj\n<</Type /XObject\n/Subtype /Form\n";
        out += "/BBox [0 0 " + pdf_number(record.width) + " " + pdf_number(record.height) + "]\n";
        out += "/Matrix [" + fixed_text(1.0 / record.width) + " 0 0 " + fixed_text(1.0 / record.height) + " 0 0]\n";
        out += "/Resources ";
        numbers.write_value(pdf, inherited(page, "/Resources"), out);
        out += '\n';
        if (auto group = page.getKey("/Group"); !group.isNull()) {
            out += "/Group ";
            numbers.write_value(pdf, group, out);
            out += '\n';
        }
        if (filter_dictionary.isDictionary()) {
            for (const char* key : { "/Filter", "/DecodeParms" }) {
                if (auto value = filter_dictionary.getKey(key); !value.isNull()) {
                    out += std::string(key) + " ";
                    numbers.write_value(pdf, value, out);
                    out += '\n';
                }
            }
        }
        out += "/Length " + std::to_string(data.size()) + ">>\nstream\n";
        out += data;
        out += "\nendstream\nendobj\n";
        numbers.write_queued(out, record.offsets);
        record.page = numbers.take_number();
        record.content = numbers.take_number();
        return {};
    }

    class FileWriter {
    public:
        void object(int number, const std::string& body)
        {
            m_offsets.emplace_back(number, m_out.size());
            m_out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        }
        // Takes the page's objects; they are let go once copied, so that a large drawing is held at most twice.
        void append(PageRecord& record)
        {
            std::size_t base = m_out.size();
            for (auto [number, offset] : record.offsets)
                m_offsets.emplace_back(number, base + offset);
            m_out += record.objects;
            std::string().swap(record.objects);
        }
        std::string& out() { return m_out; }

        // The cross-reference table: one 20-byte entry per number from 0, free entries chained from object 0.
        std::string finish()
        {
            std::sort(m_offsets.begin(), m_offsets.end());
            int size = m_offsets.empty() ? 1 : m_offsets.back().first + 1;
            std::vector<long long> offset_of(std::size_t(size), -1);
            for (auto [number, offset] : m_offsets)
                offset_of[std::size_t(number)] = static_cast<long long>(offset);
            std::size_t table = m_out.size();
            m_out += "xref\n0 " + std::to_string(size) + "\n";
            std::vector<int> free_numbers;
            for (int number = 1; number < size; ++number)
                if (offset_of[std::size_t(number)] < 0)
                    free_numbers.push_back(number);
            char entry[32];
            auto next_free = [&](std::size_t i) { return i < free_numbers.size() ? free_numbers[i] : 0; };
            std::snprintf(entry, sizeof entry, "%010d 65535 f\r\n", next_free(0));
            m_out += entry;
            std::size_t free_index = 0;
            for (int number = 1; number < size; ++number) {
                if (offset_of[std::size_t(number)] >= 0) {
                    std::snprintf(entry, sizeof entry, "%010lld 00000 n\r\n", offset_of[std::size_t(number)]);
                } else {
                    ++free_index;
                    std::snprintf(entry, sizeof entry, "%010d 00001 f\r\n", next_free(free_index));
                }
                m_out += entry;
            }
            m_out += "trailer\n<</Size " + std::to_string(size) + " /Root 1 0 R /Info 3 0 R>>\nstartxref\n";
            m_out += std::to_string(table) + "\n%%EOF";
            return std::move(m_out);
        }

    private:
        std::string m_out;
        std::vector<std::pair<int, std::size_t>> m_offsets;
    };

} // namespace

std::string pdf_number(float value)
{
    return fixed_text(value);
}

std::string pdf_title(const std::filesystem::path& target)
{
    std::string name = target.filename().string();
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0 && name != "..")
        name.resize(dot);
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
        return "Publication";
    return name;
}

Result<std::string> build_pdf(
    std::span<const PdfPageSize> pages, const PagePainter& paint, const std::string& title, FontSharing sharing)
{
    if (pages.empty())
        return fail(std::string("PDF conversion lost a page"));

    Renumberer numbers(4);
    std::vector<PageRecord> records(pages.size());
    // Drawn surfaces stay alive until their objects are copied; with one surface per page each is dropped as soon
    // as its page is renumbered.
    std::unique_ptr<ParsedPdf> shared;
    try {
        if (sharing == FontSharing::OneSurface) {
            auto drawn = draw_pages(pages, 0, pages.size(), paint);
            if (!drawn)
                return fail(drawn.error());
            shared = std::move(*drawn);
        }
        for (std::size_t index = 0; index < pages.size(); ++index) {
            std::unique_ptr<ParsedPdf> own;
            ParsedPdf* source = shared.get();
            QPDFObjectHandle page;
            if (source) {
                page = source->pages[index];
            } else {
                auto drawn = draw_pages(pages, index, index + 1, paint);
                if (!drawn)
                    return fail(drawn.error());
                own = std::move(*drawn);
                source = own.get();
                page = source->pages[0];
            }
            PageRecord& record = records[index];
            record.width = usable_size(pages[index].width);
            record.height = usable_size(pages[index].height);
            if (auto converted = convert_page(source->pdf.get(), page, record, numbers); !converted)
                return fail(converted.error());
        }
    } catch (const std::exception& exception) {
        // qpdf reports damaged objects by throwing; cairo's own output should never be one.
        return fail(std::string(exception.what()));
    }
    // Every object is copied: the drawing and its parse are let go before the file is put together.
    shared.reset();

    FileWriter file;
    std::size_t objects = 0;
    for (const auto& record : records)
        objects += record.objects.size() + 24 * record.offsets.size();
    // The objects with their cross-reference entries, and what is written around them (a few hundred bytes a page),
    // so the file is never moved as it grows.
    file.out().reserve(objects + 1024 + 512 * records.size());
    file.out() = "%PDF-1.7\n%\x80\x80\x80\x80\n\n";
    file.object(1, "<</Type /Catalog /Pages 2 0 R>>");
    std::string kids;
    for (const auto& record : records)
        kids += (kids.empty() ? "" : " ") + std::to_string(record.page) + " 0 R";
    file.object(2, "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(records.size()) + ">>");
    file.object(3,
        "<</Title " + QPDFObjectHandle::newUnicodeString(title).unparse() + " /Producer "
            + QPDFObjectHandle::newUnicodeString("Folioscope").unparse() + ">>");
    for (auto& record : records) {
        std::string width = pdf_number(record.width);
        std::string height = pdf_number(record.height);
        file.object(record.page,
            "<</Type /Page /MediaBox [0 0 " + width + " " + height + "] /Parent 2 0 R /Contents "
                + std::to_string(record.content) + " 0 R /Resources <</XObject <</P0 " + std::to_string(record.drawing)
                + " 0 R>>>>>>");
        std::string content = width + " 0 0 " + height + " 0 0 cm\n/P0 Do";
        file.object(
            record.content, "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream");
        file.append(record);
    }
    return file.finish();
}

} // namespace folio::output
