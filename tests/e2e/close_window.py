#!/usr/bin/env python3
"""Asks an X window to close, as a window manager's close button does.

usage: close_window.py WINDOW_ID   (DISPLAY names the server)

Sends the WM_DELETE_WINDOW client message. There is no window manager under
the test's Xvfb, and xdotool can only destroy or kill, which is not a close.
Uses libxcb through ctypes, which Qt's xcb platform already needs.
"""
import ctypes
import sys


class Cookie(ctypes.Structure):
    _fields_ = [("sequence", ctypes.c_uint)]


class AtomReply(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("pad0", ctypes.c_uint8),
                ("sequence", ctypes.c_uint16), ("length", ctypes.c_uint32),
                ("atom", ctypes.c_uint32)]


class ClientMessage(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("format", ctypes.c_uint8),
                ("sequence", ctypes.c_uint16), ("window", ctypes.c_uint32),
                ("type", ctypes.c_uint32), ("data32", ctypes.c_uint32 * 5)]


XCB_CLIENT_MESSAGE = 33


def main() -> int:
    window = int(sys.argv[1], 0)
    xcb = ctypes.CDLL("libxcb.so.1")
    xcb.xcb_connect.restype = ctypes.c_void_p
    xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
    xcb.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
    xcb.xcb_intern_atom.restype = Cookie
    xcb.xcb_intern_atom.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint16,
                                    ctypes.c_char_p]
    xcb.xcb_intern_atom_reply.restype = ctypes.POINTER(AtomReply)
    xcb.xcb_intern_atom_reply.argtypes = [ctypes.c_void_p, Cookie, ctypes.c_void_p]
    xcb.xcb_send_event_checked.restype = Cookie
    xcb.xcb_send_event_checked.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32,
                                           ctypes.c_uint32, ctypes.c_void_p]
    xcb.xcb_request_check.restype = ctypes.c_void_p
    xcb.xcb_request_check.argtypes = [ctypes.c_void_p, Cookie]
    xcb.xcb_disconnect.argtypes = [ctypes.c_void_p]

    connection = xcb.xcb_connect(None, None)
    if not connection or xcb.xcb_connection_has_error(connection):
        print("close_window.py: cannot reach the X server", file=sys.stderr)
        return 1

    def atom(name: bytes) -> int:
        reply = xcb.xcb_intern_atom_reply(
            connection, xcb.xcb_intern_atom(connection, 0, len(name), name), None)
        return reply.contents.atom

    message = ClientMessage(response_type=XCB_CLIENT_MESSAGE, format=32, window=window,
                            type=atom(b"WM_PROTOCOLS"))
    message.data32[0] = atom(b"WM_DELETE_WINDOW")
    # Checked, so the server has handled the request before the connection goes:
    # a request still unread when a client disconnects may be dropped.
    cookie = xcb.xcb_send_event_checked(connection, 0, window, 0, ctypes.byref(message))
    error = xcb.xcb_request_check(connection, cookie)
    xcb.xcb_disconnect(connection)
    if error:
        print(f"close_window.py: no window {window:#x}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
