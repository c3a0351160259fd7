// Draws the program's own artwork: the menu-bar logo at 1x and 2x and the application icon in
// the hicolor sizes. Run it again after changing the drawing (scripts/draw-artwork.sh).
//
// The picture: a rounded "pad" in a blue-to-teal gradient carrying a white link arc from a
// phone (left) to a desktop (right), and an amber lamp dot on the arc, so the grey (offline)
// version differs clearly from the colour one in the tray.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// Draws the logo into a square of `size` pixels. `small` simplifies the shape for tray sizes,
// where every pixel counts: fewer strokes, thicker lines, positions on the pixel grid.
QImage drawLogo(int size, bool small) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const qreal inset = small ? s * 0.045 : s * 0.06;
    const QRectF pad(inset, inset, s - 2 * inset, s - 2 * inset);

    QLinearGradient fill(pad.topLeft(), pad.bottomRight());
    fill.setColorAt(0.0, QColor(0x1f, 0x6f, 0xeb));
    fill.setColorAt(1.0, QColor(0x12, 0xb5, 0xa6));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(pad, s * 0.22, s * 0.22);

    const QColor white(255, 255, 255);
    const qreal line = small ? qMax<qreal>(1.5, s * 0.09) : s * 0.06;
    // The phone: a narrow rounded rectangle on the left.
    const QRectF phone(s * 0.20, s * 0.30, s * 0.18, s * 0.42);
    p.setPen(QPen(white, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(phone, s * 0.04, s * 0.04);
    // The desktop: a screen on the right with a short stand.
    const QRectF screen(s * 0.52, s * 0.34, s * 0.30, s * 0.22);
    p.drawRoundedRect(screen, s * 0.03, s * 0.03);
    p.drawLine(QPointF(s * 0.67, s * 0.56), QPointF(s * 0.67, s * 0.68));
    if (!small) {
        p.drawLine(QPointF(s * 0.59, s * 0.70), QPointF(s * 0.75, s * 0.70));
    }
    // The link: an arc above both.
    QPainterPath arc;
    arc.moveTo(s * 0.29, s * 0.26);
    arc.cubicTo(s * 0.34, s * 0.08, s * 0.62, s * 0.08, s * 0.67, s * 0.30);
    p.drawPath(arc);
    // The lamp on the link.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xb3, 0x1a));
    const qreal dot = small ? s * 0.22 : s * 0.16;
    p.drawEllipse(QPointF(s * 0.48, s * 0.15), dot / 2, dot / 2);
    p.end();
    return image;
}

bool save(const QImage& image, const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_artwork <resources folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool ok = save(drawLogo(22, true), out + QStringLiteral("/codex-menubar.png"));
    ok = save(drawLogo(44, true), out + QStringLiteral("/codex-menubar@2x.png")) && ok;
    // The application icon, named by the application's id as icon themes expect.
    const QString icon = QStringLiteral("com.orbelin.lumapad.menuclient.png");
    ok = save(drawLogo(512, false), out + QLatin1Char('/') + icon) && ok;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString path = out + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) + icon;
        ok = save(drawLogo(size, size <= 32), path) && ok;
    }
    return ok ? 0 : 1;
}
