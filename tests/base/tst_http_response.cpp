// Reading an HTTP/1.x answer as far as it has arrived: where its body ends, what is not HTTP,
// and what is too large to keep.
#include <QTest>

#include "base/HttpResponse.h"

using namespace lumapad;
using State = HttpResponse::State;

// Feeds readHttpResponse the bytes received so far, with a flag for whether the stream has ended,
// and checks the state, status and body it reports. The reader is a plain function of its
// arguments, so the same bytes can be judged as still coming or as cut short by changing that flag
// alone. Each row is one such snapshot, and no socket is involved.
Q_DECLARE_METATYPE(lumapad::HttpResponse::State)

class HttpResponseTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void read_data();
    void read();
};

void HttpResponseTest::read_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // The body is whole after 2 bytes, so the answer is complete although the stream is still
    // open.
    QTest::newRow("Content-Length ends the body; what follows is ignored")
        << ok + "Content-Length: 2\r\n\r\n{}xx" << false << State::complete << 200
        << QByteArray("{}");
    QTest::newRow("a refusal's status and body")
        << QByteArray("HTTP/1.0 401 Unauthorized\r\ncontent-length: 4\r\n\r\nnope") << true
        << State::complete << 401 << QByteArray("nope");
    QTest::newRow("head lines ending in LF alone")
        << QByteArray("HTTP/1.0 200 OK\nContent-Length: 2\n\n{}") << false << State::complete << 200
        << QByteArray("{}");
    // This row and the next have the same head. Without a length just the stream's end closes the
    // body, so an open stream stays incomplete.
    QTest::newRow("without a length, the body runs to the stream's end")
        << ok + "\r\n{\"a\"" << true << State::complete << 200 << QByteArray("{\"a\"");
    QTest::newRow("without a length, more may come")
        << ok + "\r\n{" << false << State::incomplete << 0 << QByteArray();
    QTest::newRow("head not whole yet")
        << ok + "Content-Le" << false << State::incomplete << 0 << QByteArray();
    // 2 of the 5 promised bytes came before the end. That is an error, not a shorter body.
    QTest::newRow("cut short before Content-Length")
        << ok + "Content-Length: 5\r\n\r\n{}" << true << State::invalid << 0 << QByteArray();
    // Size 2 gives {}, with the extension after the semicolon ignored. Size A is hexadecimal for
    // 10 and gives the ten digits, so the body has 12 bytes. Size 0 ends the data, and the trailer
    // line is read but not added.
    QTest::newRow("chunks with an extension and trailers")
        << chunked + "2;x=y\r\n{}\r\nA\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n"
        << false << State::complete << 200 << QByteArray("{}0123456789");
    // chunked is the last coding, so chunk sizes frame the body and the length of 1 is ignored.
    // The gzip named before it is not undone; the chunk data comes back as it is.
    QTest::newRow("chunked wins over Content-Length")
        << ok + "Content-Length: 1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"
        << false << State::complete << 200 << QByteArray("{}");
    QTest::newRow("chunked not last: the body runs to the end")
        << ok + "Transfer-Encoding: chunked, gzip\r\n\r\nzz" << true << State::complete << 200
        << QByteArray("zz");
    QTest::newRow("chunks cut off by the stream's end")
        << chunked + "4\r\n{}" << true << State::invalid << 0 << QByteArray();
    QTest::newRow("chunks still coming")
        << chunked + "4\r\n{}" << false << State::incomplete << 0 << QByteArray();
    QTest::newRow("a chunk size that is not hexadecimal")
        << chunked + "zz\r\n{}\r\n0\r\n\r\n"
        << false << State::invalid << 0 << QByteArray();
    // Size 1 takes the opening brace. A line end has to follow, but the closing brace stands
    // there.
    QTest::newRow("a chunk longer than it said") << chunked + "1\r\n{}\r\n0\r\n\r\n"
                                                 << false << State::invalid << 0 << QByteArray();
    QTest::newRow("an interim 100 Continue is skipped")
        << "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\n{}" << false
        << State::complete << 200 << QByteArray("{}");
    // A 204 never has a body, so it is complete at the blank line and does not wait for the stream
    // to end.
    QTest::newRow("no body for 204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false
                                     << State::complete << 204 << QByteArray();
    QTest::newRow("switching protocols was never asked")
        << QByteArray("HTTP/1.1 101 Switching Protocols\r\n\r\n") << false << State::invalid << 0
        << QByteArray();
    QTest::newRow("HTTP/0.9: a body without a head")
        << QByteArray("{\"projects\": []}\n") << true << State::invalid << 0 << QByteArray();
    // The length is given explicitly because the first byte is zero, where a plain C string would
    // end at once.
    QTest::newRow("another program's banner")
        << QByteArray("\x00\xffSSH-2.0-OpenSSH_9.2\r\nnot a web server\r\n", 42) << true
        << State::invalid << 0 << QByteArray();
    // With two different lengths there is no telling where the body ends, so neither is picked.
    QTest::newRow("two lengths that disagree")
        << ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}x" << false << State::invalid << 0
        << QByteArray();
    QTest::newRow("a negative length") << ok + "Content-Length: -1\r\n\r\n"
                                       << false << State::invalid << 0 << QByteArray();
    // The limit in this table is 16 bytes.
    QTest::newRow("Content-Length beyond the limit, before the body came")
        << ok + "Content-Length: 17\r\n\r\n"
        << false << State::tooLarge << 0 << QByteArray();
    // The limit is inclusive: 16 bytes pass, while 17 in the row above are refused on the
    // announced length alone.
    QTest::newRow("exactly the limit") << ok + "Content-Length: 16\r\n\r\n" + QByteArray(16, 'x')
                                       << false << State::complete << 200 << QByteArray(16, 'x');
    // Each chunk of 9 fits, but the sum of 18 exceeds 16, so the limit applies to the joined body.
    QTest::newRow("chunks beyond the limit") << chunked + "9\r\n123456789\r\n9\r\n123456789\r\n"
                                             << false << State::tooLarge << 0 << QByteArray();
    QTest::newRow("a body to the end beyond the limit")
        << ok + "\r\n" + QByteArray(17, 'x') << false << State::tooLarge << 0 << QByteArray();
    // The head has a limit of its own, apart from the 16 bytes for the body: the status line alone
    // is 17 bytes long and passes in other rows, while these 71,680 bytes do not.
    QTest::newRow("a head that never ends")
        << ok + "X: " + QByteArray(70 * 1024, 'x') << false << State::tooLarge << 0 << QByteArray();
}

void HttpResponseTest::read() {
    QFETCH(QByteArray, received);
    QFETCH(bool, ended);
    QFETCH(State, state);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    const HttpResponse response = readHttpResponse(received, ended, 16);
    QCOMPARE(response.state, state);
    // The status has a meaning just for a complete answer; the zeros in the other rows are
    // fillers. The body is compared for each row, so an answer that is not complete must leave it
    // empty.
    if (state == State::complete) {
        QCOMPARE(response.status, status);
    }
    QCOMPARE(response.body, body);
}

QTEST_GUILESS_MAIN(HttpResponseTest)
#include "tst_http_response.moc"
