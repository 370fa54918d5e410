// The fake emulator's resources folder: it refuses to start without this file, as the real
// emulator does without its fallback shader.
