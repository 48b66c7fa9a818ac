// Video server messages: the envelope reader (at the version's offset and at
// the consoles' fixed 14), text payloads with the "EOF" rule, the remote file's
// facts and size text, both frame headers and the media frames, and the log
// line of unknown types. The input is one received hub frame.
// Checks:
// - every reader takes any input without fault;
// - an envelope's payload is the rest of the message after type and length,
//   and its text never holds more characters than the message has bytes;
// - a media frame's data lies inside the payload; a relayed server frame holds
//   exactly its declared length;
// - the "EOF" rule never lengthens the text, and a text without the tag asks
//   to stop without marking the end of data.
#include "fuzzcheck.h"

#include "video/engine/videofunc_protocol.h"

#include "data/nvnetfunc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray message = fuzz::bytes(data, size);
    for (bool console : {false, true}) {
        const nvnetenvelope e = readnvnetenvelope(message, console);
        (void)nvnetunknownlog(message);
        (void)nvnethandledtype(e.type);
        if (!e.valid)
            continue;
        FUZZ_CHECK(e.length >= 8, "a valid envelope counts its own 8 bytes");
        FUZZ_CHECK(e.payloadstart + e.payload.size() == message.size(), "the payload is the rest");
        const QString text = nvnettextpayload(e);
        FUZZ_CHECK(text.size() <= e.payload.size(), "a text never reads past the data");
        const nvneteoftext eof = nvnetapplyeof(text);
        FUZZ_CHECK(eof.text.size() <= text.size(), "the EOF rule never lengthens the text");
        if (!text.contains(QLatin1String("<EOF>")))
            FUZZ_CHECK(eof.stopplay && !eof.endofdata && eof.text == text, "no tag: stop, not the end");
        (void)nvnetreadremotefileinfo(e);
        (void)nvnetreadremotefilesize(e);
        const aserverframeheader sh = readserverframeheader(e.payload);
        FUZZ_CHECK(sh.valid == (e.payload.size() >= aserverframeheader::size), "the header reads when it fits");
        const nvnetmediaframe f = nvnetreadmediaframe(e, 1);
        if (f.valid) {
            FUZZ_CHECK(f.data.size() <= e.payload.size(), "frame data lies inside the payload");
            if (e.type == doraz_VelmoraServer_Video)
                FUZZ_CHECK(f.data.size() == qsizetype(sh.framelength), "exactly the declared length");
        }
    }
    return 0;
}
