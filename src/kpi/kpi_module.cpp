// Subsystem library; its modules live beside this file.
