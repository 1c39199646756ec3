"""Simulated Zelk back-end: REST, WebSocket market and orders, and a control port for tests."""
