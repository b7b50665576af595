// sprax.display.Sprite: a container with its own timeline-less drawing and
// dragging (natives of zemplar::SpriteObject).

package sprax.display {

[native(cls="SpriteClass", instance="SpriteObject"), pending]
public class Sprite extends DisplayObjectContainer {
    [pending] public function Sprite();

    [native] private function constructChildren():void;
    [native] public function stopDrag():void;
}

}
