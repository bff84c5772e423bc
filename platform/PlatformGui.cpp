// The Qt part of the platform is assembled from the object libraries of its layers
// (gdi and ui); this unit only gives the shared library a home.
