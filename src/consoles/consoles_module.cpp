// The SQL console subsystem; its modules join this library as they are built.
