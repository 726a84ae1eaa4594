# install layout and package
