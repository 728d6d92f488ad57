// Helpers shared by the test binaries live beside this file in tests/support.
