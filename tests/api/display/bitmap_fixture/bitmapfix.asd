// The application block of the linked-bitmap tests: classes a SymbolClass
// tag links to bitmap characters. Their constructors are recipes.

package bitmapfix {

import sprax.display.Bitmap;
import sprax.display.BitmapData;

public class Photo extends BitmapData {
    [recipe(ctor_pass=2)] public function Photo(width:int, height:int);
}

public class PhotoView extends Bitmap {
    [recipe(ctor)] public function PhotoView();
}

}
