#!/usr/bin/env python3
# Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/). Run it again after
# changing an input layout; the files it writes are kept in the repository.
import json, os, struct

here = os.path.dirname(os.path.abspath(__file__))


def frame(body: bytes) -> bytes:
    c = len(body)
    e = len(str(c + 3))
    g = len(str(c + 3 + e))
    return b"\x02" + str(c + 3 + g).encode() + b";" + body + b"\x03"


def arrivals(*chunks: bytes) -> bytes:
    out = b""
    for chunk in chunks:
        assert len(chunk) < 256
        out += bytes([len(chunk)]) + chunk
    return out


def piece(data: bytes) -> bytes:
    assert len(data) < 256
    return bytes([len(data)]) + data


def write(target: str, name: str, data: bytes):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Receive path: arrivals of machine bytes.
feed = frame(b"CMD;GET138:300;")
offset = frame(b"CMD;SET11:65336;12:65535;13:0;")
task = frame(b"CCMD;66,2,job.plt,2,1,50.5,0,0,0;")
write("receive", "cmd-read", arrivals(feed))
write("receive", "cmd-split", arrivals(feed[:3], feed[3:11], feed[11:]))
write("receive", "cmd-three-codes", arrivals(offset))
write("receive", "ccmd-heartbeat", arrivals(frame(b"CCMD;1010,5;")))
write("receive", "ccmd-group", arrivals(frame(b"CCMD;16,0,3,4.5;") + frame(b"CCMD;16,1,3,4.5;")))
write("receive", "ccmd-param", arrivals(frame(b"CCMD;20,0,1,7;")))
write("receive", "qrcode", arrivals(frame(b"CCMD;55,abc;"), frame(b"CCMD;11;")))
write("receive", "task-reports", arrivals(task, task, frame(b"CCMD;66,2,job.plt,2,2,100,0,0,0;"),
                                          frame(b"CCMD;66,1,a,2,1,5,0,0;")))
write("receive", "garbage", arrivals(b"xx" + feed, b"\x02junk" + feed, b"\x03", b"\x02" + b"7" * 40))
write("receive", "task-codes", arrivals(frame(b"CMD;SET27:0;"), frame(b"CMD;GET125:1;"),
                                        frame(b"PLT;IN;PU0,0;")))
write("receive", "number-extremes", arrivals(frame(b"CCMD;66,2,a,1,1,1e300,0,0,0;"), frame(b"CCMD;66,2,a,1,1,nan,0,0,0;"),
                                             frame(b"CCMD;66,99999999999,a,99999999999,1,5,0,0,0;"),
                                             frame(b"CMD;GET138:99999999999999;"), frame(b"CMD;SET11:99999;12:99999;13:0;")))
write("receive", "write-status", arrivals(frame(b"CCMD;1011,1;"), frame(b"CCMD;2,0,a,b,c,d,e,f;")))

# An arrival of 255 is a run of one byte: [255][count][byte], (count + 1) KiB long.
def run(kib, fill):
    return bytes([255, kib - 1]) + fill
write("receive", "frame-over-bound", arrivals(b"\x02" + b"70000;PLT;") + run(70, b"7") + arrivals(b"\x03", feed))
write("receive", "unfinished-over-bound", arrivals(b"\x02" + b"12;CMD;") + run(70, b"7") + arrivals(feed))

# Codec: [type][get code][set code][length][entries][entry pieces][value kind][value][replies].
def record(cmd_type, get, set_, length, params, value, replies=()):
    out = bytes([cmd_type]) + struct.pack("<hhB", get, set_, length) + bytes([len(params)])
    for p in params:
        out += piece(p)
    out += value
    for r in replies:
        out += bytes([len(r) - 1]) + b"".join(piece(x) for x in r)
    return out

INT, UINT, DOUBLE, LONG, BOOL, STRING, EMPTY, LIST, JSON, DATE, BYTES, INVALID = range(12)
CMD, CCMD, NUM, PLT, PPLT, QRPLT = 2, 1, 3, 4, 5, 6
write("codec", "cmd-uint", record(CMD, 138, 138, 1, [], bytes([UINT]) + struct.pack("<I", 300), [[b"300"]]))
write("codec", "cmd-three-negative", record(CMD, 11, 11, 3, [], bytes([INT]) + struct.pack("<i", -200),
                                             [[b"65336", b"65535", b"0"]]))
write("codec", "cmd-three-big", record(CMD, 11, 11, 3, [], bytes([UINT]) + struct.pack("<I", 70000),
                                        [[b"65536", b"1"]]))
write("codec", "cmd-double", record(CMD, 30, 30, 1, [], bytes([DOUBLE]) + struct.pack("<d", 2.25), [[b"abc"]]))
write("codec", "ccmd-int", record(CCMD, 1010, 1010, 1, [], bytes([INT]) + struct.pack("<i", 2), [[b"5"], [b"5", b"6"]]))
write("codec", "ccmd-param", record(CCMD, 20, 21, 1, [b"1"], bytes([INT]) + struct.pack("<i", 4), [[b"1", b"7"], [b"2", b"7"]]))
write("codec", "ccmd-group", record(CCMD, 16, 15, 1, [], bytes([LIST, 3, 0, 1, 2]), [[b"3", b"4.5"]]))
write("codec", "num", record(NUM, 0, 1, 1, [], bytes([INT]) + struct.pack("<i", 3)))
write("codec", "plt", record(PLT, 0, 1, 0, [], bytes([STRING]) + piece(b"IN;PU0,0;PD100,100;")))
write("codec", "plt-long", record(PLT, 0, 1, 0, [], bytes([STRING]) + run(70, b"P"), [[b"x"]]))
write("codec", "qrplt-text", record(QRPLT, 0, 1, 0, [], bytes([STRING]) + piece("二维码".encode())))
write("codec", "unknown-kinds", record(CMD, 5, 5, 2, [], bytes([JSON]) + piece(b"v"), [[b"1"], [b"x", b"y"]]))

# Cloud replies: [device code][op][status when op has 0x80][body] ...; op & 3 picks the handler
# (model, lookup, creation), op & 4 is the ok flag, (op >> 3) % 4 picks 200, 404, 0 or 500.
def reply(handler, status_pick, body, ok=True):
    return bytes([handler | (4 if ok else 0) | (status_pick << 3)]) + piece(body)

def raw_status(handler, status, body):
    return bytes([handler | 0x80]) + struct.pack("<H", status) + piece(body)

MODEL, LOOKUP, CREATION = 0, 1, 2
S200, S404, S0, S500 = 0, 1, 2, 3
write("cloud", "registered", piece(b"A1B2C3D4") + reply(MODEL, S200, b'{"id":5}') + reply(LOOKUP, S200, b'{"id":42}'))
write("cloud", "created", piece(b"XY0010") + reply(LOOKUP, S404, b"{}") + reply(CREATION, S200, b'{"id":7}'))
write("cloud", "created-not-ok", piece(b"XY0010") + reply(CREATION, S200, b'{"id":7}', ok=False))
write("cloud", "no-answer", piece(b"AB") + reply(LOOKUP, S0, b"") + reply(LOOKUP, S500, b'{"id":1}'))
write("cloud", "bad-bodies", piece(b"ABC") + reply(MODEL, S200, b"[1,2]") + reply(LOOKUP, S200, b'{"id":"42"}')
      + reply(LOOKUP, S200, b'{"id":4.5}') + reply(CREATION, S200, b"not json"))
write("cloud", "other-status", piece(b"") + raw_status(LOOKUP, 201, b'{"id":3}') + raw_status(MODEL, 65535, b'{"id":1e40}'))

# Host input: ops [op][record pick]...; op % 3: 0 setValue with a host value, 1 text typed into
# the record's editor, 2 a record with a descriptor of its own ([descriptor JSON][number]
# [value][typed text], the type to fit from op % 5).
SET, TYPE, DESCRIBE = 0, 1, 2
def typed(text, combo_pick=b"\x01"):
    return piece(text.encode()) + combo_pick
write("hostinput", "set-values", b"".join(bytes([SET, i]) + bytes([INT]) + struct.pack("<i", 300 + i) for i in range(0, 60, 3))
      + bytes([SET, 7, DOUBLE]) + struct.pack("<d", 1e300) + bytes([SET, 9, STRING]) + piece("刀压;\x02\x03".encode()))
write("hostinput", "typed-numbers", b"".join(bytes([TYPE, i]) + typed(t) for i, t in
                                           enumerate(["12", "-5", "4.5", "1e40", "abc", "", "9999999999"] * 4)))
write("hostinput", "descriptors", bytes([DESCRIBE, 0]) + piece(json.dumps({"widget": "QSpinBox", "min": -5, "max": 5, "factor": 0}).encode())
      + bytes([DOUBLE]) + struct.pack("<d", 2.5) + bytes([INT]) + struct.pack("<i", 3) + typed("7")
      + bytes([DESCRIBE + 3, 0]) + piece(json.dumps({"widget": "QLineEdit", "factor": 19 / 6}).encode())
      + bytes([DOUBLE]) + struct.pack("<d", -1.0) + bytes([STRING]) + piece(b"300") + typed("x1")
      + bytes([DESCRIBE + 6, 0]) + piece(json.dumps({"widget": "QComboBox", "option": " a;;b"}).encode())
      + bytes([DOUBLE]) + struct.pack("<d", 4e9) + bytes([INT]) + struct.pack("<i", 2) + typed("b", b"\x00\xff\xff"))

# Cloud client: [device code] then answers to the oldest open request, until none is open.
# An answer is [head][headers][body parts][error]: the head picks the status from 200, 404,
# none, 500, 201, 302 (head % 6, or a u16 of its own when head & 0x80), (head >> 3) & 3
# headers of [name pick][value], (head >> 5) & 3 body parts. Requests open in the order model
# (PATCH), lookup (GET), then update (PUT) or creation (POST).
NO_ERROR, NOT_FOUND, HOST_NOT_FOUND = 0, 2, 6
def head(status_pick, headers, parts):
    for op in range(128):
        if op % 6 == status_pick and (op >> 3) & 3 == headers and (op >> 5) & 3 == parts:
            return bytes([op])
    raise ValueError("no head byte")

def answer(status_pick, body_parts=(), headers=(), error=NO_ERROR):
    out = head(status_pick, len(headers), len(body_parts))
    for name_pick, value in headers:
        out += bytes([name_pick]) + piece(value)
    for part in body_parts:
        out += part if isinstance(part, Expanded) else piece(part)
    return out + bytes([error])

class Expanded(bytes):
    """An expanding piece: a run of one byte, (count + 1) units long."""

def expanded(count, fill):
    return Expanded(bytes([255, count]) + fill)

C200, C404, C0, C500 = 0, 1, 2, 3
CONTENT_LENGTH, CONTENT_TYPE = 0, 1
write("cloudclient", "registered", piece(b"A1B2C3D4") + answer(C200, [b'{"id":5}'])
      + answer(C200, [b'{"id":', b'42}']) + answer(C200))
write("cloudclient", "created", piece(b"XY0010") + answer(C200, [b"{}"])
      + answer(C404, [b"{}"], error=NOT_FOUND) + answer(C200, [b'{"id":7}']))
write("cloudclient", "no-answer", piece(b"AB") + answer(C200) + answer(C0, error=HOST_NOT_FOUND)
      + answer(C200, [b'{"id":1}']))
write("cloudclient", "too-long", piece(b"AB") + answer(C200, [b'{"id":5}'], [(CONTENT_LENGTH, b"99999999999")])
      + answer(C200, [b'{"id":1,"pad":"', expanded(69, b"x"), b'"}'], [(CONTENT_TYPE, b"application/json")]))

# Live channel: ops; op % 3: 0 a text from the service, 1 machine bytes, 2 a host value
# (codec's layout) for "FILE_PREVIEW".
TEXT, MACHINE, PREVIEW = 0, 1, 2
BYTES_VALUE = 10
runtime = piece(b'{"actions":["Runtime"]}')
write("livechannel", "texts", bytes([TEXT]) + runtime + bytes([TEXT]) + runtime
      + bytes([TEXT]) + piece(b"ping") + bytes([TEXT]) + piece(b""))
write("livechannel", "task-report", bytes([MACHINE]) + piece(frame(b"CCMD;66,2,job.plt,2,1,50.5,0,0,0;"))
      + bytes([TEXT]) + runtime + bytes([MACHINE]) + piece(frame(b"CCMD;66,2,job.plt,2,2,100,0,0,0;"))
      + bytes([TEXT]) + piece(b"again"))
write("livechannel", "preview", bytes([PREVIEW, BYTES_VALUE]) + piece(b"\x89PNG\r\n") + bytes([TEXT]) + runtime
      + bytes([PREVIEW, BYTES_VALUE]) + bytes([255, 3]) + b"\xff" + bytes([TEXT]) + piece(b"next"))
write("livechannel", "burst", (bytes([TEXT]) + piece(b"a") + bytes([TEXT]) + piece(b"b")) * 6)


# SVG import: the drawings of the import's tests.
svg_tests = os.path.join(here, "..", "tests", "data", "svg")
for name in sorted(os.listdir(svg_tests)):
    with open(os.path.join(svg_tests, name), "rb") as f:
        write("svg", name, f.read())
# An embedded picture (counted, never cut), a <use> of a group, lines and points.
PIXEL = b"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg=="
write("svg", "image-use.svg", b'<svg xmlns="http://www.w3.org/2000/svg" '
      b'xmlns:xlink="http://www.w3.org/1999/xlink" width="40mm" height="30mm" viewBox="0 0 40 30">'
      b'<defs><g id="mark"><line x1="0" y1="0" x2="5" y2="5" stroke="black"/>'
      b'<polyline points="0,5 5,0 5,5" fill="none" stroke="black"/></g></defs>'
      b'<use xlink:href="#mark" x="10" y="10"/><use xlink:href="#mark" transform="rotate(30)"/>'
      b'<image x="20" y="5" width="10" height="10" xlink:href="data:image/png;base64,' + PIXEL + b'"/>'
      b'</svg>')


# Client layer: steps, each a byte (its value modulo 12) and its fields. Keys are picked by
# index into the model's keys in sorted order, answers by index into its CMD and CCMD
# records sorted by code.
READ, READ_SEVERAL, WRITE, COMMAND, JOG, JOB, JOB_COMMAND, ABORT, BYTES, ANSWER_OF, REPORT, LINK = range(12)
FEED_SPEED, HEARTBEAT = 19, 23  # keys
TASK_PAUSE = 33  # among the keys with a write command
ANSWER_FEED_SPEED, ANSWER_HEARTBEAT, ANSWER_TASK_CONTROL, ANSWER_MOVE_X, ANSWER_MOVE_Y = 38, 40, 26, 22, 23
AS_WRITTEN, NUMBER = 0, 100  # how an answer's value is made
SET_ONE, GET_ONE = 0, 1  # answer shapes: one item, a write's or a read's
WITH_STATUS = 0x80
TCP_DISCONNECTED, SPIN = 2, 6  # link events

def u16(value):
    return struct.pack("<H", value)

write("client", "read-answered", bytes([READ, FEED_SPEED, ANSWER_OF, ANSWER_FEED_SPEED, GET_ONE, NUMBER]) + u16(300))
write("client", "write-verified", bytes([WRITE, 0, FEED_SPEED, 0]) + u16(300)
      + bytes([ANSWER_OF, ANSWER_FEED_SPEED, SET_ONE, NUMBER]) + u16(300)
      + bytes([ANSWER_OF, ANSWER_FEED_SPEED, GET_ONE, NUMBER]) + u16(300))
DEVICE_INFO, ANSWER_DEVICE_INFO = 10, 6
SCALE, ANSWER_SCALE_X, ANSWER_SCALE_Y = 33, 14, 15  # a display group, read through its members
write("client", "read-of-a-group", bytes([READ, SCALE, ANSWER_OF, ANSWER_SCALE_X, GET_ONE, NUMBER]) + u16(5)
      + bytes([ANSWER_OF, ANSWER_SCALE_Y, GET_ONE, NUMBER]) + u16(7))
write("client", "read-refused", bytes([READ, DEVICE_INFO, ANSWER_OF, ANSWER_DEVICE_INFO, GET_ONE | WITH_STATUS, 3]))
write("client", "write-refused", bytes([WRITE, 0, HEARTBEAT, 0]) + u16(5)
      + bytes([ANSWER_OF, ANSWER_HEARTBEAT, SET_ONE | WITH_STATUS, 3]))
write("client", "command-answered", bytes([COMMAND, TASK_PAUSE, ANSWER_OF, ANSWER_TASK_CONTROL, SET_ONE, AS_WRITTEN]))
write("client", "jog-answered", bytes([JOG, 1, 0xFF, ANSWER_OF, ANSWER_MOVE_Y, SET_ONE, AS_WRITTEN,
                                       ANSWER_OF, ANSWER_MOVE_X, SET_ONE, AS_WRITTEN]))
JOB_PLT = 1  # the task report's file name "job.plt"
write("client", "job-reported", bytes([JOB, 1, 0, REPORT, JOB_PLT, 2, 2, 0, 50, REPORT, JOB_PLT, 3, 2, 1, 75,
                                       JOB_COMMAND, 0, 1, REPORT, JOB_PLT, 2, 2, 2, 100]))
write("client", "read-link-lost", bytes([READ, FEED_SPEED, LINK, TCP_DISCONNECTED, LINK, SPIN, READ, FEED_SPEED, LINK, SPIN]))
# Two keys to write, the link lost while the first one's answer is awaited.
write("client", "write-link-lost", bytes([WRITE, 1, FEED_SPEED, 0]) + u16(300) + bytes([HEARTBEAT, 0]) + u16(5)
      + bytes([LINK, TCP_DISCONNECTED, LINK, SPIN]))
write("client", "read-aborted", bytes([READ_SEVERAL, 1, FEED_SPEED, HEARTBEAT, ABORT, 0,
                                       BYTES]) + piece(frame(b"CMD;GET138:300;")))
