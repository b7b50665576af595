// sprax.display.IBitmapDrawable: marks what BitmapData.draw accepts (display
// objects and bitmap data); it has no members.

package sprax.display {

public interface IBitmapDrawable {
}

}
