# Filled in below: the core's own files compiled for Windows.
