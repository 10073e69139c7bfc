// Mounting and dismounting a disk.
