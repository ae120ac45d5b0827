// A file of the demo folder that no piece names.
