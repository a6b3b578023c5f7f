// Implemented with the drive backends.
