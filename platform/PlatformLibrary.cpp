// The Qt-free platform library is assembled from the object libraries of its layers
// (see the subfolders); this unit only gives the shared library a home.
