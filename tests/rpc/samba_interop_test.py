"""Samba's own DCE/RPC client against the BiDiRpc test server.

Run with Debian's /usr/bin/python3 (the one python3-samba installs into):
    samba_interop_test.py <path of rpc_interop_server>
The test builds every request's NDR itself and checks the answers byte by byte. It exits
77 (skipped) when Samba's Python bindings are missing.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    import samba
    import samba.param
    from samba.dcerpc import base
except ImportError as error:
    print(f"skipped: Samba's Python bindings are missing ({error}); install python3-samba")
    sys.exit(77)

INTERFACE = ("a4f1db00-ca47-1067-b31f-00dd010662da", 1)
ENDPOINT = "sim:{01581BEB-3E9F-4a55-9C8B-E3EF66344B5E}"
OP_OPEN, OP_CLOSE, OP_REQUEST, OP_GET_DATA = 0, 1, 2, 3
OP_START_DISCOVER, OP_DISCOVER = 6, 7


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def ndr_string(text):
    """A [string] wchar_t*: max count, offset, actual count, UTF-16 units with the NUL."""
    units = text.encode("utf-16-le") + b"\0\0"
    count = len(units) // 2
    return pad4(struct.pack("<III", count, 0, count) + units)


def read_array_result(stub):
    """count, unique pointer, [max count, units], long result."""
    count, referent = struct.unpack_from("<II", stub, 0)
    at = 8
    units = None
    if referent:
        (max_count,) = struct.unpack_from("<I", stub, at)
        assert max_count == count, (max_count, count)
        at += 4
        units = stub[at:at + 2 * count].decode("utf-16-le")
        at += 2 * count
        at += -at % 4
    (result,) = struct.unpack_from("<i", stub, at)
    assert at + 4 == len(stub), (at, len(stub))
    return count, units, result


def main():
    server_program = sys.argv[1]
    scratch = tempfile.mkdtemp(prefix="bidi-samba-")
    server = None
    try:
        # Samba's ncalrpc client connects to "<ncalrpc dir>/<endpoint>", the same naming
        # as our RPC directory: point both at one private folder.
        rpc_dir = os.path.join(scratch, "rpc")
        smb_conf = os.path.join(scratch, "smb.conf")
        with open(smb_conf, "w") as conf:
            conf.write(f"[global]\n\tncalrpc dir = {rpc_dir}\n\tlock dir = {scratch}\n"
                       f"\tstate directory = {scratch}\n\tcache directory = {scratch}\n"
                       f"\tprivate dir = {scratch}\n")
        env = dict(os.environ, BIDI_RPC_DIR=rpc_dir)
        server = subprocess.Popen([server_program, ENDPOINT], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        ready = server.stdout.readline()
        assert ready.startswith("ready "), ready
        assert ready.split(" ", 1)[1].strip() == os.path.join(rpc_dir, ENDPOINT), ready

        lp = samba.param.LoadParm()
        lp.load(smb_conf)
        conn = base.ClientConnection(f"ncalrpc:[{ENDPOINT}]", INTERFACE, lp)

        # BiDiOpen -> a live context handle.
        stub = ndr_string("/ppd/p.ppd") + ndr_string("10.1.2.3") + ndr_string("printer")
        answer = conn.request(OP_OPEN, stub)
        assert len(answer) == 20, answer
        handle = answer
        assert handle[4:] != b"\0" * 16, "BiDiOpen gave the null handle"

        # BiDiRequest: void, an empty response.
        assert conn.request(OP_REQUEST, handle + struct.pack("<i", 0x02)) == b""

        # BiDiGetData: 20000 units (several response fragments), the last one NUL.
        count, units, result = read_array_result(conn.request(OP_GET_DATA, handle + struct.pack("<i", 2)))
        assert (count, result) == (20000, 1), (count, result)
        assert units == "x" * 19999 + "\0"
        # ... and the failure form: count 0, no array, result 0.
        assert read_array_result(conn.request(OP_GET_DATA, handle + struct.pack("<i", 0))) == (0, None, 0)

        # BiDiStartDiscover and BiDiDiscover.
        discover_in = handle + ndr_string("first") + ndr_string("second") + struct.pack("<i", 0x41)
        (result,) = struct.unpack("<i", conn.request(OP_START_DISCOVER, discover_in))
        assert result == 1, result
        count, units, result = read_array_result(conn.request(OP_DISCOVER, discover_in))
        assert (count, units, result) == (3, "\u00e9A\0", 1), (count, units, result)

        # A made-up handle draws a context-mismatch fault (0x1c00001a), which Samba reports
        # as NT_STATUS_RPC_SS_CONTEXT_MISMATCH.
        try:
            conn.request(OP_REQUEST, struct.pack("<I", 0) + b"\x11" * 16 + struct.pack("<i", 1))
            raise AssertionError("a made-up handle was accepted")
        except samba.NTSTATUSError as error:
            assert error.args[0] == 0xC0030005, error.args

        # BiDiClose: the handle comes back null.
        assert conn.request(OP_CLOSE, handle) == b"\0" * 20

        del conn
        server.stdin.close()
        closed = server.stdout.readline()
        assert closed.strip() == "closed 1", closed
        assert server.wait(timeout=60) == 0
        server = None
        print("Samba's client bound and called BiDiOpen, BiDiRequest, BiDiGetData, "
              "BiDiStartDiscover, BiDiDiscover and BiDiClose")
        return 0
    finally:
        if server is not None:
            server.kill()
            server.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
