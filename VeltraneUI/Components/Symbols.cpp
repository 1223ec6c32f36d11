/*
 * Keeps a fixed table of SVG texts by name and paints them in one colour. drawSymbol looks its
 * name up with svgOf and passes the text to drawTintedSvg, which works out the size in device
 * pixels and asks tintedImage for the finished picture. A caller's own SVG text enters at
 * drawTintedSvg and takes the same path from there. Finished images sit in one map behind a mutex,
 * so a repaint with the same text, size, tint and scale skips the SVG parser.
 */
#include "Symbols.hpp"

#include <QByteArray>
#include <QDebug>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

namespace veltrane {

// Each name returned here has an entry in the table below, so drawSymbol finds it. The switch has
// no default label, which lets a compiler warn when an enumerator is added without a case.
std::string_view outcomeSymbol(Outcome outcome) {
    switch (outcome) {
    case Outcome::apSide: return "wifi.router";
    case Outcome::clientSide: return "laptopcomputer";
    case Outcome::rfEnvironment: return "dot.radiowaves.left.and.right";
    case Outcome::upstream: return "network";
    case Outcome::measurementLimit: return "exclamationmark.triangle";
    case Outcome::undecided: return "questionmark.circle";
    }
    // Reached only by a value that matches no enumerator above, such as one cast from an integer.
    return "questionmark.circle";
}

// Drawn for this project on a 24 by 24 grid, black on transparent; the colour comes at paint time.
#define VELTRANE_SVG(body) \
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='black' " \
    "stroke-width='2' stroke-linecap='round' stroke-linejoin='round'>" body "</svg>"

// Sized by its entries, so that adding a drawing is one line.
static constexpr std::pair<std::string_view, const char*> symbols[]{
    {"wifi.router", VELTRANE_SVG("<rect x='3' y='14' width='18' height='6' rx='2'/><path d='M12 14V9'/>"
                                 "<path d='M8 7a5.5 5.5 0 0 1 8 0'/><path d='M5.5 4.5a9 9 0 0 1 13 0'/>"
                                 "<circle cx='7' cy='17' r='0.6' fill='black'/>")},
    {"laptopcomputer", VELTRANE_SVG("<rect x='5' y='5' width='14' height='10' rx='1.5'/><path d='M2 19h20'/>")},
    {"laptopcomputer.and.iphone", VELTRANE_SVG("<rect x='2' y='5' width='13' height='9' rx='1.5'/><path d='M1 18h14'/>"
                                               "<rect x='17' y='9' width='6' height='11' rx='1.5'/>")},
    {"dot.radiowaves.left.and.right",
     VELTRANE_SVG("<circle cx='12' cy='12' r='1.5' fill='black'/><path d='M8.5 8.5a5 5 0 0 0 0 7'/>"
                  "<path d='M15.5 8.5a5 5 0 0 1 0 7'/><path d='M5.5 5.5a9.5 9.5 0 0 0 0 13'/>"
                  "<path d='M18.5 5.5a9.5 9.5 0 0 1 0 13'/>")},
    {"network", VELTRANE_SVG("<circle cx='12' cy='12' r='9'/><path d='M3 12h18'/>"
                             "<path d='M12 3c3 3 3 15 0 18'/><path d='M12 3c-3 3-3 15 0 18'/>")},
    {"exclamationmark.triangle", VELTRANE_SVG("<path d='M12 3L22 20H2Z'/><path d='M12 9v5'/>"
                                              "<circle cx='12' cy='17' r='0.6' fill='black'/>")},
    {"questionmark.circle", VELTRANE_SVG("<circle cx='12' cy='12' r='9'/><path d='M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3"
                                         "c-.7.4-1 1-1 1.7v.5'/><circle cx='12' cy='17' r='0.6' fill='black'/>")},
    {"info.circle", VELTRANE_SVG("<circle cx='12' cy='12' r='9'/><path d='M12 11v6'/>"
                                 "<circle cx='12' cy='7.5' r='0.6' fill='black'/>")},
    {"circle.fill", VELTRANE_SVG("<circle cx='12' cy='12' r='10' fill='black' stroke='none'/>")},
    {"exclamationmark.triangle.fill",
     "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path fill='black' fill-rule='evenodd' "
     "d='M12 2L23 21H1Z M10.9 8.5h2.2v6h-2.2Z M10.9 16.3h2.2v2.2h-2.2Z'/></svg>"},
    {"xmark.octagon.fill",
     "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path fill='black' fill-rule='evenodd' "
     "d='M8 2h8l6 6v8l-6 6H8l-6-6V8Z M14.69 7.62L16.38 9.31L13.70 12.00L16.38 14.69L14.69 16.38L12.00 13.70"
     "L9.31 16.38L7.62 14.69L10.30 12.00L7.62 9.31L9.31 7.62L12.00 10.30Z'/></svg>"},
    {"chevron.up.chevron.down", VELTRANE_SVG("<path d='M7 9l5-5 5 5'/><path d='M7 15l5 5 5-5'/>")},
    {"checkmark", VELTRANE_SVG("<path d='M4 12.5l5 5L20 6.5' stroke-width='3'/>")},
    {"chevron.right", VELTRANE_SVG("<path d='M9 4l8 8-8 8' stroke-width='2.5'/>")},
    {"square.and.arrow.up", VELTRANE_SVG("<path d='M8 10H6v11h12V10h-2'/><path d='M12 14V3'/><path d='M8 7l4-4 4 4'/>")},
    {"arrow.right", VELTRANE_SVG("<path d='M4 12h16'/><path d='M14 6l6 6-6 6'/>")},
    {"chevron.down", VELTRANE_SVG("<path d='M4 9l8 8 8-8' stroke-width='2.5'/>")},
    {"xmark", VELTRANE_SVG("<path d='M6 6l12 12' stroke-width='2.5'/><path d='M18 6L6 18' stroke-width='2.5'/>")},
    {"waveform", VELTRANE_SVG("<path d='M3 12h2'/><path d='M7 8v8'/><path d='M11 4v16'/><path d='M15 7v10'/>"
                              "<path d='M19 10v4'/><path d='M21 12h0'/>")},
    {"chevron.up", VELTRANE_SVG("<path d='M4 15l8-8 8 8' stroke-width='2.5'/>")},
    {"building.2", VELTRANE_SVG("<rect x='3' y='8' width='8' height='13' rx='1'/><rect x='11' y='3' width='10' height='18' rx='1'/>"
                                "<path d='M6 12h2'/><path d='M6 16h2'/><path d='M14 7h4'/><path d='M14 11h4'/><path d='M14 15h4'/>")},
    {"line.3.horizontal.decrease", VELTRANE_SVG("<path d='M3 6h18'/><path d='M6 12h12'/><path d='M10 18h4'/>")},
    {"magnifyingglass", VELTRANE_SVG("<circle cx='10' cy='10' r='6.5'/><path d='M15 15l6 6' stroke-width='2.5'/>")},
    {"externaldrive", VELTRANE_SVG("<rect x='2' y='7' width='20' height='10' rx='2.5'/><path d='M2 12h20'/>"
                                   "<circle cx='17.5' cy='14.5' r='0.6' fill='black'/>")},
    {"folder", VELTRANE_SVG("<path d='M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2.5h8.5A1.5 1.5 0 0 1 21 9v9.5a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5Z'/>")},
    {"slider.horizontal.3", VELTRANE_SVG("<path d='M3 6h18M3 12h18M3 18h18'/><circle cx='8' cy='6' r='2.2' fill='black'/>"
                                         "<circle cx='15' cy='12' r='2.2' fill='black'/><circle cx='10' cy='18' r='2.2' fill='black'/>")},
    {"checkmark.circle.fill",
     "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path fill='black' fill-rule='evenodd' "
     "d='M12 2a10 10 0 1 0 0.001 0Z M6.3 12.6L7.9 11L10.5 13.6L16.1 8L17.7 9.6L10.5 16.8Z'/></svg>"},
    {"circle", VELTRANE_SVG("<circle cx='12' cy='12' r='9'/>")},
    {"cloud", VELTRANE_SVG("<path d='M7 18h10.5a4 4 0 0 0 .4-8 6 6 0 0 0-11.6 1.2A3.5 3.5 0 0 0 7 18Z'/>")},
    {"antenna.radiowaves.left.and.right",
     VELTRANE_SVG("<path d='M12 10v11'/><circle cx='12' cy='8.5' r='1.5' fill='black'/><path d='M8.5 5a5 5 0 0 0 0 7'/>"
                  "<path d='M15.5 5a5 5 0 0 1 0 7'/><path d='M5.5 2a9.5 9.5 0 0 0 0 13'/><path d='M18.5 2a9.5 9.5 0 0 1 0 13'/>")},
    {"circle.dashed", VELTRANE_SVG("<circle cx='12' cy='12' r='9' stroke-dasharray='3.2 2.7'/>")},
    {"circle.dotted",
     VELTRANE_SVG("<circle cx='21' cy='12' r='1.2' fill='black' stroke='none'/>"
                  "<circle cx='19.79' cy='16.5' r='1.2' fill='black' stroke='none'/>"
                  "<circle cx='16.5' cy='19.79' r='1.2' fill='black' stroke='none'/>"
                  "<circle cx='12' cy='21' r='1.2' fill='black' stroke='none'/>"
                  "<circle cx='7.5' cy='19.79' r='1.2' fill='black' stroke='none'/>"
                  "<circle cx='4.21' cy='16.5' r='1.2' fill='black' stroke='none'/>"
                  "<circle cx='3' cy='12' r='1.2' fill='black' stroke='none'/>"
                  "<circle cx='4.21' cy='7.5' r='1.2' fill='black' stroke='none'/>"
                  "<circle cx='7.5' cy='4.21' r='1.2' fill='black' stroke='none'/>"
                  "<circle cx='12' cy='3' r='1.2' fill='black' stroke='none'/>"
                  "<circle cx='16.5' cy='4.21' r='1.2' fill='black' stroke='none'/>"
                  "<circle cx='19.79' cy='7.5' r='1.2' fill='black' stroke='none'/>")},
    {"checkmark.circle", VELTRANE_SVG("<circle cx='12' cy='12' r='9'/><path d='M7.5 12.5l3 3 6-6.5'/>")},
    {"figure.walk", VELTRANE_SVG("<circle cx='13' cy='4' r='1.8' fill='black'/><path d='M12 8l-1.5 6 3 3v5'/>"
                                 "<path d='M10.5 14l-2.5 8'/><path d='M12 8l3 4h3'/><path d='M12 8l-4 3v3'/>")},
    {"cable.connector", VELTRANE_SVG("<path d='M10 3v4'/><path d='M14 3v4'/><rect x='7' y='7' width='10' height='7' rx='2'/>"
                                     "<path d='M12 14v7'/>")},
    {"flag", VELTRANE_SVG("<path d='M5 21V3.5'/><path d='M5 4h13l-3 4.5 3 4.5H5'/>")},
    {"stop.fill", VELTRANE_SVG("<rect x='5' y='5' width='14' height='14' rx='2.5' fill='black' stroke='none'/>")},
    {"arrow.down.circle", VELTRANE_SVG("<circle cx='12' cy='12' r='9'/><path d='M12 7v9.5'/><path d='M8 13l4 4 4-4'/>")},
    {"flag.fill", VELTRANE_SVG("<path d='M6 21V3'/><path d='M6 4h12l-3 4.5 3 4.5H6Z' fill='black'/>")},
    {"square.fill", VELTRANE_SVG("<rect x='4' y='4' width='16' height='16' rx='2' fill='black' stroke='none'/>")},
    {"triangle.fill", VELTRANE_SVG("<path d='M12 3L22 20H2Z' fill='black'/>")},
};

#undef VELTRANE_SVG

// Walks the table in order and compares whole names, so "circle" doesn't match "circle.fill", and
// the first of two equal names would win. The pointer returned is to a string literal and stays
// valid as long as the program runs; null means the name is unknown.
static const char* svgOf(std::string_view name) {
    for (const auto& [known, svg] : symbols)
        if (known == name) return svg;
    return nullptr;
}

// Uses the same lookup as drawSymbol but logs nothing, so a caller can test a name before drawing
// it.
bool hasSymbol(std::string_view name) { return svgOf(name) != nullptr; }

void drawSymbol(QPainter& painter, std::string_view name, const QRectF& rect, const QColor& tint) {
    const char* svg = svgOf(name);
    if (!svg) {
        // A string_view need not end in a zero byte, so the length is passed along with the
        // pointer.
        qWarning().noquote() << "no symbol named" << QString::fromUtf8(name.data(), qsizetype(name.size()));
        return;
    }
    drawTintedSvg(painter, svg, rect, tint);
}

// The tinted image of a drawing at a size in device pixels. A table paints the same few symbols in
// every row at every repaint, and reading the SVG text costs far more than drawing the image: the
// images made are kept, a bounded set, for whichever thread paints next.
static QImage tintedImage(const char* svg, QSize pixels, const QColor& tint, qreal scale) {
    using Key = std::tuple<std::string, int, int, quint64, qreal>;
    static std::mutex mutex;
    static std::map<Key, QImage> made;
    constexpr std::size_t kept = 512;
    // The key holds a copy of the SVG text, not its address, so equal texts share one image and
    // the caller's buffer may go away after the call. The scale belongs in the key because the
    // image carries it: 20 by 20 units at scale 1 and 10 by 10 at scale 2 both need 20 by 20
    // pixels, yet they are two entries.
    Key key{svg, pixels.width(), pixels.height(), quint64(tint.rgba64()), scale};
    {
        const std::lock_guard lock(mutex);
        // The image is copied out while the lock is held, since another thread may clear the map
        // right after. QImage shares its pixels between copies, so this costs little and the copy
        // outlives the entry.
        if (const auto found = made.find(key); found != made.end()) return found->second;
    }
    // Parsing and painting run without the lock, so a slow drawing doesn't hold up other threads.
    // Two threads that miss the same key at once both make the image; emplace keeps the first, and
    // each thread returns its own.
    QSvgRenderer renderer{QByteArray(svg)};
    // Painted into an image of the device's pixels, then tinted there: the drawing keeps its shape
    // and takes the one colour.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without the fill, leftover alpha would show up as
    // coloured noise after the tinting.
    image.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is changed and copied below.
        QPainter inner(&image);
        inner.setRenderHint(QPainter::Antialiasing);
        renderer.render(&inner, QRectF(QPointF(0, 0), QSizeF(image.size())));
        // SourceIn keeps the coverage already painted and replaces its colour: with an opaque
        // tint, a pixel the drawing covers by half becomes the tint at half alpha, and an
        // untouched pixel stays transparent.
        inner.setCompositionMode(QPainter::CompositionMode_SourceIn);
        inner.fillRect(image.rect(), tint);
    }
    // Set only after painting: a painter on an image with a ratio of 2 counts in logical units, so
    // the rectangle above, given in pixels, would come out twice too large.
    image.setDevicePixelRatio(scale);
    const std::lock_guard lock(mutex);
    // With 512 images held, the next new one empties the whole map and becomes its only entry.
    // Nothing tracks age or use, so symbols still on screen are made again at their next paint.
    if (made.size() >= kept) made.clear();
    made.emplace(std::move(key), image);
    return image;
}

void drawTintedSvg(QPainter& painter, const char* svg, const QRectF& rect, const QColor& tint) {
    // An empty or inverted rectangle draws nothing. Past this check the rounding up below gives at
    // least one pixel each way.
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounding up gives the image no fewer pixels than the rectangle covers: 9 units at scale 1.25
    // are 11.25 pixels, so the image is 12 wide. drawImage then scales the whole image into the
    // exact rectangle.
    const QSize pixels(int(std::ceil(rect.width() * scale)), int(std::ceil(rect.height() * scale)));
    painter.drawImage(rect, tintedImage(svg, pixels, tint, scale));
}

} // namespace veltrane
