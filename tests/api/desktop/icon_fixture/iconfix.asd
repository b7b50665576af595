// The application block of the icon tests: an Array subclass whose length
// getter (icon_fixture_compiled.cpp) calls the running test first, which may
// grow the array while a native reads it.

package iconfix {

public dynamic class GrowingArray extends Array {
    [recipe(ctor)] public function GrowingArray();
    override public function get length():uint;
}

}
